// Writes qmend(1) at build time: the options are declared as qmend declares them, so the page
// lists exactly what --help lists. Usage: qmend_write_man FILE
#include <CLI/CLI.hpp>

#include <cstdio>

#include "foundation/version_info.h"
#include "help.h"
#include "options.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: qmend_write_man FILE\n", stderr);
    return 2;
  }
  CLI::App app{"", "qmend"};
  qm::cli::CommandLine line;
  qm::cli::GivenOptions given;
  qm::cli::DeclareOptions(app, line, given);
  const std::string page = qm::cli::ManPage(app, QM_VERSION);
  FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 2;
  }
  const bool written = std::fwrite(page.data(), 1, page.size(), out) == page.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[1]);
    return 2;
  }
  return 0;
}
