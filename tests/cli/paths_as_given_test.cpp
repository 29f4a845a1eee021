#include "paths_as_given.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "colour.h"
#include "sinks/sink.h"
#include "sinks/text.h"

namespace {

using qm::cli::CPathsAsGiven;

// A path of the run, shown under the word of the command line it is at or below: the slash
// between the two written once, whatever each side brings, and the nearest given path winning.
TEST(PathsAsGiven, ShowsEachPathUnderTheNearestGivenOne) {
  CPathsAsGiven paths;
  paths.ShowPrefixAs("/w/tree", "tree");
  paths.ShowPrefixAs("/w/tree/deep/er", "er/");
  paths.ShowPrefixAs("/w/here", "");
  paths.ShowPrefixAs("/w/slash", "s/");
  paths.ShowPrefixAs("/w/root/", "/");
  struct Case {
    const char* path;
    const char* shown;
  } cases[] = {
      {"/w/tree", "tree"},
      {"/w/tree/a.c", "tree/a.c"},
      {"/w/tree/deep/x/a.c", "tree/deep/x/a.c"},
      {"/w/tree/deep/er", "er/"},
      {"/w/tree/deep/er/b.c", "er/b.c"},
      {"/w/tree/deep/erb.c", "tree/deep/erb.c"},  // a longer name is no folder of it
      {"/w/here", "."},
      {"/w/here/c.c", "c.c"},
      {"/w/slash/d.c", "s/d.c"},
      {"/w/root/e.c", "/e.c"},
      {"/w/treeless/f.c", "/w/treeless/f.c"},  // below no given path
  };
  for (const Case& c : cases) EXPECT_EQ(paths.Shown(c.path), c.shown) << c.path;
}

// The painted path is the shown one made printable, and a file's text never keeps the one before
// it (the storage is reused from file to file).
TEST(PathsAsGiven, PaintedPathIsEachFilesOwn) {
  qm::cli::CColours plain;
  qm::cli::CPaintedPath painted(plain, true);
  const qm::cli::CFilePath::Show show = [](const std::string& p) { return p; };
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a-rather-long-name/of/a/file.c", "a-rather-long-name/of/a/file.c"},
      {"b\tc\x01.c", "b\tc..c"},
      {"cr\r", "cr"},
      {"", ""},
  };
  qm::cli::CFilePath path;
  for (const auto& [name, text] : files) {
    path.Set(name, show);
    painted.Reset(path);
    EXPECT_EQ(painted.Text(), text) << name;
    EXPECT_EQ(painted.Text(), qm::cli::Printable(name, true)) << name;
  }
}

}  // namespace
