// The sieve in front of libgit2 against libgit2 itself: wherever it says that no line of an
// ignore file can match a path, libgit2, given the same lines as the walk gives them, matches
// none; and on the forms it reads it does say so, or it would save nothing.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "items/git_library.h"
#include "items/ignore_sieve.h"

namespace {

// One of the walk's two matchers of a held file: its lines behind a first line that decides
// every path no line of the file matches ("!*": not ignored; "*": ignored).
class CMatcher {
 public:
  CMatcher(const qm::CGitLibrary& library, const char* first, const std::string& text) : git(library) {
    git_config* config = nullptr;
    if (git.repository_new(&repo) < 0 || git.config_new(&config) < 0) return;
    git.repository_set_config(repo, config);
    git.config_free(config);
    made = git.ignore_add_rule(repo, (std::string(first) + "\n" + text).c_str()) == 0;
  }
  ~CMatcher() {
    if (repo) git.repository_free(repo);
  }
  CMatcher(const CMatcher&) = delete;
  CMatcher& operator=(const CMatcher&) = delete;
  int Ignored(const std::string& path) const {
    int ignored = -1;
    return git.ignore_path_is_ignored(&ignored, repo, path.c_str()) == 0 ? ignored : -1;
  }
  bool made = false;

 private:
  const qm::CGitLibrary& git;
  git_repository* repo = nullptr;
};

// libgit2 started for one test and shut down after it: libgit2 reads HOME once, as it starts, and
// a later test of the same process may give HOME another folder.
struct CStartedGit {
  const qm::CGitLibrary* git = nullptr;
  CStartedGit() {
    std::string problem;
    git = qm::GitLibrary(problem);
    EXPECT_NE(git, nullptr) << problem;
    if (git && git->libgit2_init() < 0) git = nullptr;
  }
  ~CStartedGit() {
    if (git) git->libgit2_shutdown();
  }
  CStartedGit(const CStartedGit&) = delete;
  CStartedGit& operator=(const CStartedGit&) = delete;
};

// Words that rules and paths share, so that rules of every form hit some paths and miss others.
const std::vector<std::string> kWords = {"a", "b", "ab", "ba", "a.c", "b.c", "a.o", "x.tar.gz", "build", "Build",
                                         "o", ".c", "c", "a.b.c", "#a#", "a-b", "tmp"};

std::string Pick(std::mt19937& rng, const std::vector<std::string>& from) {
  return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
}

// A random rule: the forms the sieve reads (literal, "*.ext", "name*", "name/", "/name", a path,
// escapes, plain classes, "!") mixed with those it must leave to libgit2.
std::string RandomRule(std::mt19937& rng) {
  const std::string w = Pick(rng, kWords), v = Pick(rng, kWords);
  const std::vector<std::string> forms = {
      w, "*" + w, w + "*", w + "/", "/" + w, "/" + w + "/", w + "/" + v, "/" + w + "/" + v + "/",
      "*." + v, "*" + w + "*", w + "*" + v, w + "?", "?" + w, "[ab]" + w, w + "[.-]*", w + "[!c]" + v,
      "**/" + w, w + "/**", w + "/*/" + v, "\\" + w, "\\#" + w + "\\*", "a\\/" + w, w + "*/", "*" + w + "/",
      w + " ", w + "\r", "[" + w, "[[:alpha:]]" + w, "*", ".", "?", "!" + w, "!*" + w, "!" + w + "/" + v,
      "!/" + w + "*", "#" + w, "", "/", "!"};
  return Pick(rng, forms);
}

std::string RandomPath(std::mt19937& rng) {
  std::string path;
  const int depth = std::uniform_int_distribution<int>(1, 3)(rng);
  for (int i = 0; i < depth; ++i) path += (i ? "/" : "") + Pick(rng, kWords);
  if (std::uniform_int_distribution<int>(0, 2)(rng) == 0) path += "/";  // a folder
  return path;
}

TEST(IgnoreSieveTest, WhereItSaysNoLineCanMatchLibgit2MatchesNone) {
  const CStartedGit started;
  const qm::CGitLibrary* git = started.git;
  ASSERT_NE(git, nullptr);
  std::mt19937 rng(26);
  int proved = 0, asked = 0;
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int lines = std::uniform_int_distribution<int>(1, 6)(rng);
    for (int i = 0; i < lines; ++i) text += RandomRule(rng) + "\n";
    if (round % 5 == 0) text.pop_back();  // a last line without its line feed
    const qm::CIgnoreSieve sieve(text);
    const CMatcher leaving(*git, "!*", text), keeping(*git, "*", text);
    ASSERT_TRUE(leaving.made && keeping.made) << text;
    for (int i = 0; i < 40; ++i) {
      const std::string path = RandomPath(rng);
      ++asked;
      if (sieve.MayMatch(path)) continue;
      ++proved;
      EXPECT_EQ(leaving.Ignored(path), 0) << "rules:\n" << text << "\npath: " << path;
      EXPECT_EQ(keeping.Ignored(path), 1) << "rules:\n" << text << "\npath: " << path;
    }
  }
  // A sieve that proves nothing would pass the loop above and save no call.
  EXPECT_GT(proved, asked / 10);
}

// The forms the walk meets in real trees are read, not left to libgit2; where a path differs
// from what a rule needs by one byte or one folder, the sieve still tells it apart.
TEST(IgnoreSieveTest, ReadsTheCommonFormsExactlyEnoughToPassOverOtherNames) {
  const struct {
    const char* rules;
    std::vector<const char*> passed;  // no line can match these
    std::vector<const char*> asked;   // some line may
  } cases[] = {
      {"*.o\n*.mod.c\n", {"a.c", "a.o.c", "o", "x/o/", "mod.c"}, {"a.o", "x/y.o", ".o", "a.mod.c", "x.o/"}},
      {"Makefile\nbuild/\n", {"makefile", "build.c", "Makefile.in"}, {"Makefile", "d/Makefile", "build/", "d/build"}},
      {"/vmlinux\n/include/config/\n", {"d/vmlinux", "include", "include/configs/"}, {"vmlinux", "include/config/"}},
      {"cscope.*\nsphinx_*/\n", {"xcscope.out", "cscope", "d/sphinx"}, {"cscope.out", "sphinx_x/", "sphinx_x/conf.py"}},
      {"*.tab.[ch]\n\\#*#\n*~\n", {"a.tab", "tab.c", "#a", "a~b"}, {"a.tab.c", "d/#a#", "a~"}},
      {"/arch/*/include/generated/\n", {"arch/x86/include", "include/generated/"}, {"arch/x86/include/generated/"}},
      {"!keep.c\n!/d/e/f\n", {"keep.cc", "e/"}, {"keep.c", "d/", "d/e/", "d/e/f"}},
      {"# a comment\n\n", {"a", "b/"}, {}},
      {"a\nb[\n", {"c"}, {"b["}},
      {"a\n[b\n", {}, {"c", "d/"}},
      {"a\n**/b\n", {}, {"c"}},
      {"a \n", {}, {"c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rules);
    const qm::CIgnoreSieve sieve(c.rules);
    for (const char* path : c.passed) EXPECT_FALSE(sieve.MayMatch(path)) << path;
    for (const char* path : c.asked) EXPECT_TRUE(sieve.MayMatch(path)) << path;
  }
}

}  // namespace
