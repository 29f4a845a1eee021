#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>

#include "cli/qmend_process.h"
#include "support/temp_dir.h"

namespace {

using qm::test::Exists;
using qm::test::MakeDir;
using qm::test::ReadFile;
using qm::test::RunQmend;
using qm::test::RunQmendOnTerminal;
using qm::test::RunQmendReportTo;
using qm::test::RunQmendSignalled;
using qm::test::TempDir;
using qm::test::WriteFile;

const std::string kHeader =
    "------------------------------------------------------------------   Report   "
    "------------------------------------------------------------------\n";

std::string Report(const std::vector<std::string>& body) {
  std::string r = kHeader + "Process started...\n";
  for (const auto& line : body) r += line + "\n";
  return r + "Done.\n";
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) ++n;
  return n;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Enough files that the report fills its buffer several times before the run is over.
constexpr int kManyFiles = 2500;
void MakeManyFiles(const TempDir& dir) {
  for (int i = 0; i < kManyFiles; ++i) WriteFile(dir / ("file_" + std::to_string(10000 + i)), "a\n");
}

// Every file is wholly old or wholly new under its own name, as many new as the report says
// were replaced, and no temporary file is left.
void ExpectWholeFiles(const TempDir& dir, const std::string& report) {
  int replaced = 0;
  for (int i = 0; i < kManyFiles; ++i) {
    std::string content = ReadFile(dir / ("file_" + std::to_string(10000 + i)));
    ASSERT_TRUE(content == "a\n" || content == "b\n") << i << ": \"" << content << "\"";
    replaced += content == "b\n";
  }
  EXPECT_EQ(static_cast<size_t>(replaced), Count(report, "  file replaced.\n"));
  EXPECT_FALSE(Exists(dir / "quillmendtmp.vek"));
}

// After the program was ended at once: every file is still whole. The name is not checked:
// an end between the replaceability probe's two renames leaves the file under the probe's name.
void ExpectWholeContents(const TempDir& dir) {
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    std::string name = e.path().filename().string();
    if (name.rfind("file_", 0) != 0) continue;
    ++files;
    std::string content = ReadFile(e.path().string());
    EXPECT_TRUE(content == "a\n" || content == "b\n") << name << ": \"" << content << "\"";
  }
  EXPECT_EQ(files, kManyFiles);
}

TEST(Qmend, HelpStatesTheConventions) {
  auto o = RunQmend({"--help"});
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("case-sensitive unless -i"), std::string::npos);
  EXPECT_NE(o.out.find("Exit status: 0 when something was found, 1 when nothing was, 2 on an error."),
            std::string::npos);
  for (const char* line : {"\n  2    an error, also when something was found", "\n  130  the run was cancelled by Ctrl-C",
                           "143 by SIGTERM, 129 by SIGHUP", "\"qmend: PATH: CAUSE\"", "\"qmend: report: CAUSE\""}) {
    EXPECT_NE(o.out.find(line), std::string::npos) << line;
  }
}

// Each failure makes the outcome 2, found or not, and names its path and cause on standard
// error; nothing that was refused changes a file.
TEST(Qmend, FailuresDecideTheOutcomeWithTheirCause) {
  struct C {
    const char* name;
    std::function<std::vector<std::string>(const TempDir&)> setUp;  // the arguments
    int status;
    std::function<std::string(const TempDir&)> err;  // expected in standard error
    std::string outHas;                              // expected in the report
    bool asRootToo = true;
  };
  const std::vector<C> table = {
      {"rename onto an existing name",
       [](const TempDir& d) {
         WriteFile(d / "old.txt", "1");
         WriteFile(d / "new.txt", "2");
         return std::vector<std::string>{"--format", "report", "-y", "--names", "-r", "new", "old", d / "old.txt"};
       },
       2, [](const TempDir& d) { return "qmend: " + d / "old.txt" + ": the new name new.txt is taken\n"; }, "  renamimg error\n"},
      {"a folder that is not writable",
       [](const TempDir& d) {
         MakeDir(d / "ro");
         WriteFile(d / "ro/f", "a");
         ::chmod((d / "ro").c_str(), 0555);
         return std::vector<std::string>{"--format", "report", "-y", "-r", "b", "a", d / "ro/f"};
       },
       2, [](const TempDir& d) { return "qmend: " + d / "ro/f" + ": Permission denied\n"; }, "  file write error\n",
       false},
      {"a file that cannot be read",
       [](const TempDir&) { return std::vector<std::string>{"--format", "report", "foo", "/proc/self/mem"}; },
       2, [](const TempDir&) { return std::string("qmend: /proc/self/mem: Input/output error\n"); },
       "  file read error\n"},
      {"a search that hits the match limit",
       [](const TempDir& d) {
         WriteFile(d / "f", "foo\n" + std::string(40, 'a') + "!\nfoo\nfoo\n");
         return std::vector<std::string>{"--format", "report", "-y", "-r", "X", "(a+)+[bc]|foo", d / "f"};
       },
       2, [](const TempDir& d) { return "qmend: " + d / "f" + ": pattern too complex"; },
       "  search gave up: pattern too complex\n"},
      {"pattern that does not compile",
       [](const TempDir& d) {
         WriteFile(d / "f", "a");
         return std::vector<std::string>{"a(", d / "f"};
       },
       2, [](const TempDir&) { return "qmend: Regexp error!\nqmend: pattern error at offset 2: missing closing parenthesis\n"; },
       ""},
      {"pattern that only -x breaks",
       [](const TempDir& d) {
         WriteFile(d / "f", "a");
         return std::vector<std::string>{"-x", "-y", "-r", "b", "(a#)", d / "f"};
       },
       2, [](const TempDir&) { return "qmend: Regexp error!\nqmend: pattern error at offset 4: missing closing parenthesis\n"; },
       ""},
      {"whole word does not shift the offset",
       [](const TempDir& d) {
         WriteFile(d / "f", "a");
         return std::vector<std::string>{"-w", "a(", d / "f"};
       },
       2, [](const TempDir&) { return "qmend: pattern error at offset 2: missing closing parenthesis\n"; }, ""},
      {"a filter that does not compile",
       [](const TempDir& d) {
         WriteFile(d / "f", "a");
         return std::vector<std::string>{"--ext-filter", "[", "a", d.path()};
       },
       2, [](const TempDir&) { return "qmend: extension filter \"[\" error at offset 1: missing terminating ] for character class\n"; },
       ""},
  };
  for (const auto& c : table) {
    if (!c.asRootToo && ::geteuid() == 0) continue;  // permissions do not hold root back
    TempDir dir;
    std::vector<std::string> args = c.setUp(dir);
    auto o = RunQmend(args);
    EXPECT_EQ(o.status, c.status) << c.name << "\n" << o.err;
    EXPECT_NE(o.err.find(c.err(dir)), std::string::npos) << c.name << "\nstderr: " << o.err;
    if (c.outHas.empty()) {
      EXPECT_EQ(o.out, "") << c.name;  // refused before the run
    } else {
      EXPECT_NE(o.out.find(c.outHas), std::string::npos) << c.name << "\n" << o.out;
    }
    EXPECT_EQ(o.out.find("Initialization error!"), std::string::npos) << c.name;
    EXPECT_EQ(o.err.find("Initialization error!"), std::string::npos) << c.name;
    ::chmod((dir / "ro").c_str(), 0755);
  }
}

TEST(Qmend, EmptyReplacementAfterTheEqualsSign) {
  TempDir dir;
  WriteFile(dir / "f", "x-x");
  auto o = RunQmend({"--yes", "--replace=", "--", "x", dir / "f"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadFile(dir / "f"), "-");
  // After "--" the same word is a path, not an option.
  WriteFile(dir / "--replace=", "x");
  auto word = RunQmend({"x", "--", dir / "--replace="});
  EXPECT_EQ(word.status, 0) << word.err;
}

TEST(Qmend, EveryWordAfterTheDoubleDashIsAPathInItsOrder) {
  // The pattern may come before "--" or be its first word; what follows are paths, even those
  // that look like options, in the order given.
  TempDir dir;
  const std::vector<std::string> names = {"c", "-n", "a", "--yes", "b"};
  std::string expected;
  for (const std::string& n : names) {
    WriteFile(dir / n, "x\nx\n");
    expected += dir / n + ":2\n";
  }
  for (bool patternFirst : {false, true}) {
    std::vector<std::string> args = {"-c", "--with-filename"};
    if (patternFirst) args.push_back("x");
    args.push_back("--");
    if (!patternFirst) args.push_back("x");
    for (const std::string& n : names) args.push_back(dir / n);
    auto o = RunQmend(args);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, expected) << "pattern before --: " << patternFirst;
  }
}

// "--" ends the options only where the parser would end them there: after an option that wants
// a value it is that value, and after one whose value may be left out it is eaten; the words
// after it are then read as ever, options included. Elsewhere every word after it is a path.
TEST(Qmend, ADoubleDashThatIsAValueOrEndsAnOptionLeavesTheOptionsAfterIt) {
  TempDir dir;
  const std::string a = dir / "a", b = dir / "b";
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    std::string a, b;  // the files after the run
  };
  const std::string missing = "qmend: -c: No such file or directory\n";
  const std::vector<Case> cases = {
      // -r takes "--": x is the pattern and a, b the paths.
      {{"--yes", "--no-undo", "--no-fsync", "--format", "count", "-r", "--", "x", a, b},
       a + ":1\n" + b + ":1\n", "", "-- y\n", "-- y\n"},
      // --undo's run may be left out: "--" is eaten, and --history is the option.
      {{"--undo", "--", "--history", "x"}, "", "qmend: --history and --undo go alone\n", "x y\n", "x y\n"},
      // After a flag, a value or a list of one "--" ends the options: "-c" is a path, missing.
      {{"-H", "-N", "--", "y", a, "-c", b}, a + ":x y\n" + b + ":x y\n", missing, "x y\n", "x y\n"},
      {{"-H", "-N", "-C", "0", "--", "y", a, "-c", b}, a + ":x y\n" + b + ":x y\n", missing, "x y\n", "x y\n"},
      {{"-H", "-N", "-e", "y", "--", a, "-c", b}, a + ":x y\n" + b + ":x y\n", missing, "x y\n", "x y\n"},
  };
  for (const Case& c : cases) {
    WriteFile(a, "x y\n");
    WriteFile(b, "x y\n");
    auto o = RunQmend(c.args);
    std::string words;
    for (const std::string& w : c.args) words += " " + w;
    EXPECT_EQ(o.out, c.out) << words;
    EXPECT_EQ(o.err, c.err) << words;
    EXPECT_EQ(ReadFile(a), c.a) << words;
    EXPECT_EQ(ReadFile(b), c.b) << words;
  }
}

TEST(Qmend, AReportThatCannotBeWrittenIsAFailure) {
  TempDir dir;
  WriteFile(dir / "f", "a\n");
  auto full = RunQmendReportTo({"a", dir / "f"}, "/dev/full");
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(full.err, "qmend: report: No space left on device\n");
  // A replacing run's reader that went away never learns what was changed: an error, said.
  auto gone = RunQmendReportTo({"--yes", "--no-undo", "-r", "b", "a", dir / "f"}, "");
  EXPECT_EQ(gone.signal, 0);  // not ended by SIGPIPE
  EXPECT_EQ(gone.status, 2);
  EXPECT_EQ(gone.err, "qmend: report: Broken pipe\n");
  auto list = RunQmendReportTo({"--list", dir.path()}, "");
  EXPECT_EQ(list.status, 2);
  EXPECT_NE(list.err.find("qmend: report: Broken pipe\n"), std::string::npos) << list.err;

  // The report fills its buffer long before the end: the run stops there as a cancel does.
  TempDir many;
  MakeManyFiles(many);
  auto o = RunQmendReportTo({"--yes", "--no-fsync", "-r", "b", "a", many.path()}, "/dev/full");
  EXPECT_EQ(o.status, 2);
  // What was changed before the stop can be taken back, and the user is told so first.
  EXPECT_TRUE(std::regex_match(o.err, std::regex("qmend: to take this run \\([0-9-]+\\) back: qmend --undo\n"
                                                 "qmend: report: No space left on device\n")))
      << o.err;
  int replaced = 0;
  for (int i = 0; i < kManyFiles; ++i) replaced += ReadFile(many / ("file_" + std::to_string(10000 + i))) == "b\n";
  EXPECT_LT(replaced, kManyFiles);
  ExpectWholeContents(many);
  EXPECT_FALSE(Exists(many / "quillmendtmp.vek"));
}

TEST(Qmend, StopSignalsEndTheRunAtASafePoint) {
  TempDir dir;
  MakeManyFiles(dir);
  const std::vector<std::string> args = {"--format", "report", "--yes", "--no-fsync", "-r", "b", "a", dir.path()};
  auto o = RunQmendSignalled(args, {SIGTERM}, "  file replaced.\n");
  EXPECT_EQ(o.signal, 0);
  EXPECT_EQ(o.status, 128 + SIGTERM);
  EXPECT_TRUE(EndsWith(o.out, "\nDone.\n")) << o.out.substr(o.out.size() > 200 ? o.out.size() - 200 : 0);
  EXPECT_NE(o.out.find("\nTotal found: "), std::string::npos);
  EXPECT_NE(o.err.find("qmend: terminated, cancelling the run\n"), std::string::npos) << o.err;
  ExpectWholeFiles(dir, o.out);

  // A second signal while the first is handled ends the program at once.
  TempDir again;
  MakeManyFiles(again);
  auto twice = RunQmendSignalled({"--format", "report", "--yes", "--no-fsync", "-r", "b", "a", again.path()},
                                 {SIGHUP, SIGTERM},
                                 "  file replaced.\n");
  // The second of the two (their order of arrival is the system's) ends it.
  EXPECT_TRUE(twice.signal == SIGTERM || twice.signal == SIGHUP) << twice.signal;
  ExpectWholeContents(again);
}

TEST(Qmend, ExitStatusAndErrors) {
  TempDir dir;
  WriteFile(dir / "f", "qmend is cool\n");
  struct C {
    std::vector<std::string> args;
    int status;
    std::string err;  // expected in standard error
  };
  const std::vector<C> table = {
      {{"qmend", dir / "f"}, 0, ""},
      {{"nothing", dir / "f"}, 1, ""},
      {{"QMEND", dir / "f"}, 1, ""},  // case-sensitive by default
      {{"-i", "QMEND", dir / "f"}, 0, ""},
      {{"a(", dir / "f"}, 2, "Regexp error!\n"},
      {{"--buffer-size", "512", "--overlap", "512", "x", dir / "f"}, 2, "Buffer size must be greater than overlap!\n"},
      {{"--buffer-size", "many", "x", dir / "f"}, 2, "qmend: "},
      {{"--frobnicate", "x", dir / "f"}, 2, "qmend: "},
      {{}, 2, "qmend: "},
      {{"x"}, 1, ""},  // no path: standard input (here empty) is searched
      {{"", dir / "f"}, 2, "No phrase choosen!\n"},
      {{"qmend", dir / "f", dir / "missing"}, 2, "qmend: " + dir / "missing" + ": No such file or directory\n"},
      {{"-y", "-r", "$5", "qmend", dir / "f"}, 2, "Error in the replacement text!\n"},
      {{"-y", "-r", "x${1}", "qmend", dir / "f"}, 2,
       "qmend: replacement error at offset 1: there is no group 1: the pattern has 0\n"},
  };
  for (const auto& c : table) {
    auto o = RunQmend(c.args);
    std::string shown;
    for (auto& a : c.args) shown += a + " ";
    EXPECT_EQ(o.status, c.status) << shown;
    EXPECT_NE(o.err.find(c.err), std::string::npos) << shown << "\nstderr: " << o.err;
  }
  EXPECT_EQ(ReadFile(dir / "f"), "qmend is cool\n");
}

TEST(Qmend, SearchReportOnStandardOutput) {
  TempDir dir;
  WriteFile(dir / "a.txt", "qmend is cool, qmend  is  cool\n");
  WriteFile(dir / "b.txt", "nothing here\n");
  MakeDir(dir / "sub");
  // Relative paths become absolute; a path given twice is taken once, and so is a folder
  // given with and without its trailing slash.
  auto o = RunQmend({"--format", "report", "qmend +is +cool", dir / "a.txt", dir / "b.txt", dir / "a.txt", dir / "sub",
                     dir / "sub/"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, Report({dir / "a.txt", "  found in content: 2", dir / "b.txt", "  pattern not found in content",
                           dir / "sub", "Total found: 2"}));
  EXPECT_EQ(o.err, "");
}

TEST(Qmend, ReplacingNeedsSomeoneToConfirm) {
  TempDir dir;
  WriteFile(dir / "f", "a a\n");
  auto refused = RunQmend({"-r", "b", "a", dir / "f"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--yes"), std::string::npos);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(ReadFile(dir / "f"), "a a\n");

  auto yes = RunQmend({"--format", "report", "--yes", "-r", "b", "a", dir / "f"});
  EXPECT_EQ(yes.status, 0);
  EXPECT_EQ(yes.out, Report({dir / "f", "  found in content: 2", "  file replaced.", "Total found: 2"}));
  EXPECT_EQ(ReadFile(dir / "f"), "b b\n");
}

TEST(Qmend, NamesAndDirectories) {
  TempDir dir;
  MakeDir(dir / "old_dir");
  WriteFile(dir / "old_file.txt", "old content");
  auto o = RunQmend(
      {"--format", "report", "-y", "--names", "--dirs", "-r", "new", "old", dir / "old_file.txt", dir / "old_dir"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, Report({dir / "old_file.txt", "found in filename: 1", "  renamed.", dir / "old_dir",
                           "found in filename: 1", "  renamed.", "Total found: 2"}));
  EXPECT_EQ(ReadFile(dir / "new_file.txt"), "old content");  // --names alone leaves the content
  EXPECT_TRUE(Exists(dir / "new_dir"));
}

TEST(Qmend, OptionsReachThePattern) {
  TempDir dir;
  struct C {
    std::vector<std::string> flags;
    std::string content, expected;
  };
  const std::vector<C> table = {
      {{"-w"}, "cat concat cat", "X concat X"},
      {{"-i"}, "Cat CAT", "X X"},
      {{"-m"}, "cat\ncat", "X\nX"},
      {{"-s"}, "c\nt", "X"},
      {{"-x"}, "cat", "X"},
  };
  for (const auto& c : table) {
    WriteFile(dir / "f", c.content);
    std::string pattern = c.flags[0] == "-m" ? "^cat" : c.flags[0] == "-s" ? "c.t" : c.flags[0] == "-x" ? "c a t # x" : "cat";
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {"-y", "-r", "X", pattern, dir / "f"});
    auto o = RunQmend(args);
    EXPECT_EQ(o.status, 0) << c.flags[0] << o.err;
    EXPECT_EQ(ReadFile(dir / "f"), c.expected) << c.flags[0];
  }
}

TEST(Qmend, LinksFoundInAFolderAreFollowedOnlyWithFollow) {
  for (const char* follow : {"", "-L"}) {
    TempDir t;
    MakeDir(t / "tree");
    MakeDir(t / "out");
    WriteFile(t / "out/secret.txt", "foo\n");
    WriteFile(t / "tree/own.txt", "foo\n");
    ASSERT_EQ(::symlink("../out/secret.txt", (t / "tree/secret.lnk").c_str()), 0);
    std::vector<std::string> args = {"-r", "bar", "--yes", "foo", t / "tree"};
    if (*follow) args.insert(args.begin(), follow);
    auto o = RunQmend(args);
    EXPECT_EQ(o.status, 0) << follow << o.err;
    EXPECT_EQ(ReadFile(t / "tree/own.txt"), "bar\n");
    EXPECT_EQ(ReadFile(t / "out/secret.txt"), *follow ? "bar\n" : "foo\n") << follow;
    EXPECT_TRUE(std::filesystem::is_symlink(t / "tree/secret.lnk"));
  }
}

TEST(Qmend, AMatchLongerThanTheBufferCapLeavesTheFileAndFails) {
  TempDir t;
  std::string text = "a" + std::string(100000, 'x') + "b";
  WriteFile(t / "f", text);
  auto capped = RunQmend({"--format", "report", "-r", "Y", "--yes", "--max-buffer-size", "70000", "x+", t / "f"});
  EXPECT_EQ(capped.status, 2);
  EXPECT_NE(capped.out.find("  match too long for the buffer\n"), std::string::npos) << capped.out;
  EXPECT_NE(capped.err.find("qmend: " + t / "f" + ": "), std::string::npos) << capped.err;
  EXPECT_EQ(ReadFile(t / "f"), text);
  auto grown = RunQmend({"-r", "Y", "--yes", "x+", t / "f"});
  EXPECT_EQ(grown.status, 0) << grown.err;
  EXPECT_EQ(ReadFile(t / "f"), "aYb");
}

TEST(Qmend, FileSizeLimitIsAWriteError) {
  TempDir dir;
  std::string content(300000, 'a');
  WriteFile(dir / "f", content);
  auto o = RunQmend({"--format", "report", "-y", "-r", "b", "a", dir / "f"}, "", 65536);
  // Found, but the file could not be rewritten: the outcome is a failure, with its cause.
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.out.find("  file write error\n"), std::string::npos) << o.out << o.err;
  EXPECT_EQ(o.err.rfind("qmend: " + dir / "f" + ": ", 0), 0u) << o.err;
  EXPECT_EQ(ReadFile(dir / "f"), content);
  EXPECT_FALSE(Exists(dir / "quillmendtmp.vek"));
}

// A file with holes keeps them when it is rewritten, wherever the replacements move its bytes:
// its new content is the same bytes, with the zero blocks left unallocated (as cp --sparse=auto);
// a file whose zeros are written out stays written out.
TEST(Qmend, HolesStayHolesInARewrite) {
  TempDir dir;
  struct Piece {
    uint64_t at;
    const char* bytes;
  };
  // Data at the start, in the middle and just before the end of a file of 8 MiB and a little,
  // holes between them and at the end.
  const std::vector<Piece> pieces = {{0, "foo\n"}, {4u << 20, "x foo y foo\n"}, {(8u << 20) - 3, "foo"}};
  const uint64_t size = (8u << 20) + 100;
  for (const char* replacement : {"bar", "barbaz", "b"}) {
    SCOPED_TRACE(replacement);
    const std::string f = dir / "sparse";
    ::unlink(f.c_str());
    int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    for (const Piece& p : pieces) ASSERT_EQ(::pwrite(fd, p.bytes, std::strlen(p.bytes), p.at), (ssize_t)std::strlen(p.bytes));
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
    std::string expected = ReadFile(f);
    for (size_t at = 0; (at = expected.find("foo", at)) != std::string::npos; at += std::strlen(replacement))
      expected.replace(at, 3, replacement);
    auto o = RunQmend({"--binary", "-y", "-r", replacement, "foo", f});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(ReadFile(f) == expected);
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), expected.size());
    EXPECT_LT(static_cast<uint64_t>(st.st_blocks) * 512, 256u * 1024) << "bytes allocated";
  }
  // Zeros written out are the file's own blocks.
  const std::string dense = dir / "dense";
  WriteFile(dense, "foo\n" + std::string(1u << 20, '\0'));
  auto o = RunQmend({"--binary", "-y", "-r", "bar", "foo", dense});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  struct stat st {};
  ASSERT_EQ(::stat(dense.c_str(), &st), 0);
  EXPECT_GE(static_cast<uint64_t>(st.st_blocks) * 512, 1u << 20);
}

// --- on a terminal ---

TEST(QmendTerminal, EachKeyDecidesItsOccurrence) {
  struct C {
    std::string keys;  // the two questions, then one per occurrence
    std::string expected;
    std::string lastLine;
  };
  const std::vector<C> table = {
      {"yyyny", "X a X\n", "Total found: 3"},
      {"yyya", "X X X\n", "Total found: 3"},
      {"yynnn", "a a a\n", "Total found: 3"},
      {"yyyf", "a a a\n", "Total found: 2"},
      {"yyq", "a a a\n", "Total found: 1"},
      {"n", "a a a\n", ""},
      {"yn", "a a a\n", ""},
  };
  for (const auto& c : table) {
    TempDir dir;
    WriteFile(dir / "f", "a a a\n");
    auto o = RunQmendOnTerminal({"--format", "report", "-r", "X", "a", dir / "f"}, c.keys);
    EXPECT_EQ(ReadFile(dir / "f"), c.expected) << c.keys << "\n" << o.screen;
    EXPECT_TRUE(o.restored) << c.keys;
    if (!c.lastLine.empty()) {
      EXPECT_NE(o.screen.find(c.lastLine), std::string::npos) << c.keys << "\n" << o.screen;
      EXPECT_EQ(o.status, 0);
    } else {
      EXPECT_EQ(o.status, 1) << c.keys;  // declined: nothing found
    }
    EXPECT_FALSE(Exists(dir / "quillmendtmp.vek"));
  }
}

TEST(QmendTerminal, OnlyTheLettersDecide) {
  TempDir dir;
  WriteFile(dir / "f", "a a a\n");
  // Return at the question, then Space, Return, line feed, a letter that means nothing and Tab at the first
  // occurrence: each shows the prompt again, and the letters decide as if alone.
  auto o = RunQmendOnTerminal({"-r", "X", "a", dir / "f"}, "y\ry \r\nx\tyny");
  EXPECT_EQ(ReadFile(dir / "f"), "X a X\n") << o.screen;
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(Count(o.screen, "Start search/replace? [y/n] "), 2u) << o.screen;
  EXPECT_EQ(Count(o.screen, "\n-- y replace"), 8u) << o.screen;
  EXPECT_TRUE(o.restored);
}

TEST(QmendTerminal, ShowsTheOccurrenceHighlighted) {
  TempDir dir;
  WriteFile(dir / "f", "before qmend is cool after\n");
  auto o = RunQmendOnTerminal({"--format", "report", "-i", "QMEND IS COOL", dir / "f"}, "y");
  EXPECT_EQ(o.status, 0);
  // A search asks nothing before it starts: it changes no file.
  EXPECT_EQ(o.screen.find("Warning!"), std::string::npos);
  EXPECT_EQ(o.screen.find("Start search/replace?"), std::string::npos);
  EXPECT_NE(o.screen.find("before \x1b[7mqmend is cool\x1b[0m after"), std::string::npos) << o.screen;
  EXPECT_NE(o.screen.find("-- y go on"), std::string::npos);
  EXPECT_NE(o.screen.find("  found in content: 1"), std::string::npos);
}

TEST(QmendTerminal, SkipFileGoesOnWithTheNextFile) {
  TempDir dir;
  WriteFile(dir / "f1", "a a\n");
  WriteFile(dir / "f2", "a\n");
  auto o = RunQmendOnTerminal({"--format", "report", "-r", "X", "a", dir / "f1", dir / "f2"}, "yyfy");
  EXPECT_EQ(ReadFile(dir / "f1"), "a a\n");
  EXPECT_EQ(ReadFile(dir / "f2"), "X\n");
  EXPECT_NE(o.screen.find("  file skipped."), std::string::npos);
  EXPECT_NE(o.screen.find("  file replaced."), std::string::npos);
}

TEST(QmendTerminal, NamesAreConfirmedToo) {
  TempDir dir;
  WriteFile(dir / "old_a.txt", "old");
  WriteFile(dir / "old_b.txt", "old");
  auto o = RunQmendOnTerminal({"--names", "-r", "new", "old", dir / "old_a.txt", dir / "old_b.txt"}, "yyyn");
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(Exists(dir / "new_a.txt"));
  EXPECT_TRUE(Exists(dir / "old_b.txt"));  // skipped: keeps its own name
  EXPECT_EQ(ReadFile(dir / "new_a.txt"), "old");
  // A name's occurrence is shown on one line, the match marked.
  EXPECT_NE(o.screen.find("name: \x1b[7mold\x1b[0m_a.txt"), std::string::npos) << o.screen;
  EXPECT_EQ(o.screen.find(":::"), std::string::npos);
}

TEST(QmendTerminal, ProgressOnStandardErrorWithoutQuestions) {
  TempDir dir;
  WriteFile(dir / "f", "a");
  auto o = RunQmendOnTerminal({"--yes", "--format", "report", "a", dir / "f"}, "");
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.screen.find("1 of 1 items"), std::string::npos) << o.screen;
  EXPECT_EQ(o.screen.find("[y/n]"), std::string::npos);
  EXPECT_NE(o.screen.find("  found in content: 1"), std::string::npos);
}

TEST(QmendTerminal, CtrlCCancelsTheRunCleanly) {
  TempDir dir;
  WriteFile(dir / "f", "a a\n");
  WriteFile(dir / "g", "a\n");
  auto o = RunQmendOnTerminal({"--format", "report", "-r", "X", "a", dir / "f", dir / "g"}, "yy\x03");
  EXPECT_EQ(o.status, 130);
  EXPECT_TRUE(o.restored);
  EXPECT_EQ(ReadFile(dir / "f"), "a a\n");
  EXPECT_EQ(ReadFile(dir / "g"), "a\n");
  EXPECT_NE(o.screen.find("  file skipped."), std::string::npos) << o.screen;
  EXPECT_EQ(o.screen.find(dir / "g"), std::string::npos);  // the run ended with the first file
  EXPECT_FALSE(Exists(dir / "quillmendtmp.vek"));
}

}  // namespace
