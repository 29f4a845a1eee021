// The read floor of bench/as_called.sh: every file of a list read once, nothing searched.
//
//   read_floor LIST ROOT THREADS
//
// LIST holds paths relative to ROOT, each ended by a NUL byte (rg --files -0). THREADS threads take
// the next path in turn, read the file to its end with read(2) into a 64 KiB buffer of their own and
// close it. Prints the number of files and bytes read. A search over the same files on as many
// threads cannot take less time than this, apart from its walk.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: read_floor LIST ROOT THREADS\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<const char*> paths;
  for (std::size_t at = 0; at < list.size();) {
    const std::size_t end = list.find('\0', at);
    if (end == std::string::npos) break;
    paths.push_back(list.data() + at);
    at = end + 1;
  }
  const int root = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    std::perror(argv[2]);
    return 2;
  }
  const int threads = std::max(1, std::atoi(argv[3]));
  std::atomic<std::size_t> next{0};
  std::atomic<unsigned long long> bytes{0};
  std::atomic<std::size_t> failed{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      std::vector<char> buffer(64 * 1024);  // as rg and qmend read: it stays in the cache
      unsigned long long mine = 0;
      for (std::size_t i; (i = next.fetch_add(1)) < paths.size();) {
        const int fd = openat(root, paths[i], O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
          ++failed;
          continue;
        }
        for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) mine += static_cast<unsigned long long>(n);
        close(fd);
      }
      bytes += mine;
    });
  }
  for (auto& t : pool) t.join();
  std::printf("%zu files, %llu bytes, %zu not opened\n", paths.size() - failed, bytes.load(), failed.load());
  return failed ? 1 : 0;
}
