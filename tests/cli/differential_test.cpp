// qmend --yes against perl -0777 -pi -e 's/PAT/REPL/g' on the same real text files, at several
// buffer sizes: every byte of every file must come out the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cli/qmend_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qm::test::ReadFile;
using qm::test::RunQmend;
using qm::test::TempDir;

struct Case {
  const char* pattern;
  const char* replacement;
  const char* flags;  // qmend's short options, which are also perl's modifier letters
};

const Case kCases[] = {
    {"sub", "SUB", ""},
    {"\\bmy\\b", "our", ""},
    {"(\\w+)::(\\w+)", "$2::$1", ""},
    {"^\\s*#.*\\n", "", "m"},
    {"[ \\t]+$", "", "m"},
    {"perl", "\\U$&\\E!", "i"},
    {"\\d+", "<$&>", ""},
    {"x*", "-", ""},
    {"(?<=\\$)(\\w)(\\w*)", "\\u$1\\L$2", ""},
    {"^", "> ", "m"},
    {"$", "<END>", ""},
    {"\\n(\\n)+", "\\n$1", ""},
    {"=head1 (\\w+)", "=head1 \\L$1", ""},
    {"a(?=b)|c(?!d)", "#", ""},
    {"( \\w+ ) \\s* = \\s* (\\w+)  # an assignment", "$2 = $1", "x"},
    {"e.s", "[$&]", "s"},
    {"    ", "\\t", ""},
    {"\\s+", " ", ""},
    {"(?<![\\w\\$])(\\w)(\\w+)", "\\u$2$1", "i"},
    {"\\bthe\\b", "THE", "i"},
};

// A few hundred KB of real text: the first modules of the system's perl library.
std::vector<fs::path> SourceFiles() {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/share/perl/5.36", ec)) {
    if (e.is_regular_file() && e.path().extension() == ".pm") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<fs::path> chosen;
  uintmax_t total = 0;
  for (const auto& f : files) {
    if (total > 400 * 1024) break;
    chosen.push_back(f);
    total += fs::file_size(f);
  }
  return chosen;
}

void CopyTree(const std::vector<fs::path>& files, const std::string& to) {
  fs::create_directories(to);
  for (const auto& f : files) fs::copy_file(f, fs::path(to) / f.filename(), fs::copy_options::overwrite_existing);
}

std::vector<std::string> Paths(const std::vector<fs::path>& files, const std::string& dir) {
  std::vector<std::string> paths;
  for (const auto& f : files) paths.push_back(dir + "/" + f.filename().string());
  return paths;
}

int RunPerl(const Case& c, const std::vector<std::string>& paths) {
  // \x01 as the delimiter: it occurs in no pattern or replacement of the table.
  std::string code = std::string("s\x01") + c.pattern + "\x01" + c.replacement + "\x01g" + c.flags;
  std::string command = "perl -0777 -pi -e '" + code + "'";
  for (const auto& p : paths) command += " '" + p + "'";
  return std::system(command.c_str());
}

TEST(Differential, SameBytesAsPerlAtEveryBufferSize) {
  std::vector<fs::path> files = SourceFiles();
  if (files.size() < 5 || std::system("perl -e 1") != 0) GTEST_SKIP() << "needs perl and its library";
  TempDir dir;
  for (const Case& c : kCases) {
    std::string expected = dir / "perl";
    fs::remove_all(expected);
    CopyTree(files, expected);
    ASSERT_EQ(RunPerl(c, Paths(files, expected)), 0) << c.pattern;
    for (const char* size : {"1024", "4096", "65536"}) {
      std::string ours = dir / (std::string("qmend") + size);
      fs::remove_all(ours);
      CopyTree(files, ours);
      std::vector<std::string> args = {"--yes", "--no-fsync", "--buffer-size", size, "-r", c.replacement};
      for (const char* f = c.flags; *f; ++f) args.push_back(std::string("-") + *f);
      args.push_back(c.pattern);
      for (const auto& p : Paths(files, ours)) args.push_back(p);
      auto o = RunQmend(args);
      ASSERT_LE(o.status, 1) << c.pattern << "\n" << o.err;
      for (const auto& f : files) {
        std::string name = f.filename().string();
        std::string got = ReadFile(ours + "/" + name), want = ReadFile(expected + "/" + name);
        if (got == want) continue;
        size_t at = std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
        size_t from = at > 40 ? at - 40 : 0;
        ADD_FAILURE() << "pattern " << c.pattern << " replacement " << c.replacement << " buffer " << size
                      << " file " << name << ": first difference at byte " << at << "\n ours: "
                      << got.substr(from, 80) << "\n perl: " << want.substr(from, 80);
        return;
      }
    }
  }
}

}  // namespace
