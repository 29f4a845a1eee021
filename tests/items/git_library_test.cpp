// libgit2 is loaded when a walk first needs its rules; one that cannot be loaded leaves the
// rules unread and says so, rather than keeping what they would have left out.
#include <gtest/gtest.h>

#include "items/git_library.h"
#include "items/walk_rules.h"
#include "support/temp_dir.h"

namespace {

using qm::test::TempDir;
using qm::test::WriteFile;

const qm::CGitLibrary* Absent(std::string& why) {
  EXPECT_EQ(qm::LoadGitLibrary("libgit2-absent.so.0", why), nullptr);
  return nullptr;
}

TEST(GitLibraryTest, IgnoreRulesAndGlobsAreAProblemWhenLibgit2CannotBeLoaded) {
  TempDir t;
  WriteFile(t / ".gitignore", "*.log\n");
  const std::string cause = "libgit2 could not be loaded: libgit2-absent.so.0: ";

  qm::CWalkRules rules;
  rules.readIgnoreFiles = true;
  qm::CWalkFilter ignoring(rules, Absent);
  std::string problem;
  EXPECT_FALSE(ignoring.BeginRoot(t.path(), problem));
  EXPECT_EQ(problem.rfind(cause, 0), 0u) << problem;

  rules.readIgnoreFiles = false;
  rules.globs = {"*.txt"};
  qm::CWalkFilter globbing(rules, Absent);
  problem.clear();
  EXPECT_FALSE(globbing.BeginRoot(t.path(), problem));
  EXPECT_EQ(problem.rfind(cause, 0), 0u) << problem;
}

// A library without every function is no libgit2: the walk would fail only at the missing call.
TEST(GitLibraryTest, ALibraryThatLacksAFunctionIsRefusedWhole) {
  std::string problem;
  EXPECT_EQ(qm::LoadGitLibrary("libc.so.6", problem), nullptr);
  EXPECT_NE(problem.find("undefined symbol: git_libgit2_init"), std::string::npos) << problem;
}

}  // namespace
