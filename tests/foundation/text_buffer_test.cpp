/*
 * Checks the text buffer, the path functions and the line feed counter, mostly with tables of
 * input and expected result. The buffer tests run as sequences on one object, so each step starts
 * from the text the step before left. The path tests fix the treatment of roots, trailing slashes,
 * dot names, null and paths beyond kMaxPathLength, and only the test of path kinds touches the
 * disk. The counter is compared with std::count.
 */
#include "foundation/text_buffer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "foundation/path.h"
#include "support/temp_dir.h"

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

TEST(TextBuffer, AssignAppendAndAliasing) {
  CTextBuffer t;
  EXPECT_EQ(t.Append("abc"), t.data);  // Append without text is Assign
  EXPECT_STREQ(t.data, "abc");
  t.Append("");
  EXPECT_STREQ(t.data, "abc");
  // The source lies inside the buffer that is being changed, here and in the next two calls, so
  // the old text must stay readable until it has been copied.
  t.Assign(t.data + 1);  // a suffix of its own text
  EXPECT_STREQ(t.data, "bc");
  t.Append(t.data);
  EXPECT_STREQ(t.data, "bcbc");
  t.AssignRange(t.data, 1, 2);
  EXPECT_STREQ(t.data, "cb");
  // Null removes the text, and the buffer then has none at all, unlike after Assign of an empty
  // string.
  EXPECT_EQ(t.Assign(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_EQ(t.Reserve(0), nullptr);
  ASSERT_NE(t.Reserve(10), nullptr);
  EXPECT_STREQ(t.data, "");
}

TEST(TextBuffer, RangesMidConcatNumbers) {
  CTextBuffer t("abcdef");
  // The last argument is the index of the last character, not a length, and is cut to the end of
  // the text. So 2 to 99 gives "cdef", and 2 to 1 is an empty range.
  t.AssignRange("abcdef", 2, 99);
  EXPECT_STREQ(t.data, "cdef");
  t.AssignRange("abcdef", 2, 1);
  EXPECT_STREQ(t.data, "");
  t.Assign("keep");
  // An empty source leaves the old text in place, while an empty range of a text that is not empty
  // clears it.
  t.AssignRange("", 0, 3);
  EXPECT_STREQ(t.data, "keep");
  CTextBuffer s("abcdef");
  // Mid takes a start and a count, unlike AssignRange: 4 and 10 gives the two characters that are
  // left.
  EXPECT_STREQ(s.Mid(0, 3).data, "abc");
  EXPECT_STREQ(s.Mid(4, 10).data, "ef");
  EXPECT_STREQ(CTextBuffer("").Mid(0, 3).c_str(), "");
  EXPECT_STREQ(s.Concat(CTextBuffer("gh")).data, "abcdefgh");
  EXPECT_STREQ(s.data, "abcdef");
  t.SetNumber(-12);
  EXPECT_STREQ(t.data, "-12");
  t.AppendNumber(2147483647);
  EXPECT_STREQ(t.data, "-122147483647");
}

TEST(TextBuffer, StripTrailingAndSetDirectory) {
  CTextBuffer none;
  EXPECT_FALSE(none.StripTrailing(true));
  // With false the backslash, tab and line ends go but the slash stays; with true the slash goes
  // too.
  CTextBuffer t("/a/b/\r\n\t\\");
  EXPECT_TRUE(t.StripTrailing(false));
  EXPECT_STREQ(t.data, "/a/b/");
  t.StripTrailing(true);
  EXPECT_STREQ(t.data, "/a/b");
  char plain[] = "x//";
  StripTrailing(plain, true);
  EXPECT_STREQ(plain, "x");
  CTextBuffer n("new.txt");
  n.SetDirectory("/dir/");
  EXPECT_STREQ(n.data, "/dir/new.txt");
  CTextBuffer m("/old/place/f.c");
  m.SetDirectory("/new");
  EXPECT_STREQ(m.data, "/new/f.c");
}

struct SplitCase {
  const char* path;
  const char* directory;
  const char* baseName;
  const char* name;
  const char* extension;
};

TEST(Path, SplitTable) {
  // The directory of "/x.txt" is empty here, while DirectoryPart keeps "/". A trailing slash is
  // ignored, the extension starts after the last dot, even in ".profile", and a backslash is an
  // ordinary character.
  const SplitCase cases[] = {
      {"/dir/sub/file.tar.gz", "/dir/sub", "file.tar", "file.tar.gz", "gz"},
      {"/dir/sub/", "/dir", "sub", "sub", ""},
      {"/x.txt", "", "x", "x.txt", "txt"},
      {"file.txt", "", "file", "file.txt", "txt"},
      {".", ".", "", "", ""},
      {"..", "..", "", "", ""},
      {"/", "", "", "", ""},
      {"/d/.profile", "/d", "", ".profile", "profile"},
      {"/d/my.dir", "/d", "my", "my.dir", "dir"},
      {"/d/Makefile", "/d", "Makefile", "Makefile", ""},
      {"/d/back\\slash", "/d", "back\\slash", "back\\slash", ""},
  };
  for (const auto& c : cases) {
    CPathParts p;
    ASSERT_TRUE(SplitPath(c.path, p)) << c.path;
    EXPECT_EQ(p.drive, "") << c.path;
    EXPECT_EQ(p.directory, c.directory) << c.path;
    EXPECT_EQ(p.baseName, c.baseName) << c.path;
    EXPECT_EQ(p.name, c.name) << c.path;
    EXPECT_EQ(p.extension, c.extension) << c.path;
  }
  CPathParts p;
  EXPECT_FALSE(SplitPath(static_cast<const char*>(nullptr), p));
  EXPECT_FALSE(SplitPath(std::string(kMaxPathLength + 1, 'a'), p));
}

TEST(Path, DirectoryPartAndPrefixKeepTheRoot) {
  const struct {
    const char* path;
    const char* part;
    const char* prefix;
  } cases[] = {
      {"/d/sub/f.txt", "/d/sub", "/d/sub/"}, {"/f.txt", "/", "/"}, {"f.txt", "", ""}, {"/d/sub/", "/d", "/d/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DirectoryPart(c.path), c.part) << c.path;
    EXPECT_EQ(DirectoryPrefix(c.path), c.prefix) << c.path;
  }
}

// Trailing slashes are ignored only if another slash comes before the last name: "a/../" counts as
// a dot name, "../" does not.
TEST(Path, DotNamesAsTheSplitSeesThem) {
  const struct {
    const char* path;
    bool dot;
  } cases[] = {{".", true},     {"..", true},      {"./", false},   {"../", false},  {"a/.", true},   {"a/..", true},
               {"a/../", true}, {"a/..//", true},  {"/.", true},    {"/..", true},   {"/", false},    {"", false},
               {"a", false},    {"...", false},    {"a/...", false}, {".a", false},  {"a/.a", false}, {"a/b", false},
               {"//", false},   {"..//", false},   {"/./", true},   {"x/./", true},  {"a/b..", false}, {"a./.", true}};
  for (const auto& c : cases) EXPECT_EQ(IsDotName(c.path), c.dot) << c.path;
  EXPECT_FALSE(IsDotName(nullptr));
  // Ends in "/." but is two characters over the limit, so it is not taken for a dot name.
  EXPECT_FALSE(IsDotName((std::string(kMaxPathLength, 'a') + "/.").c_str()));
}

TEST(Path, Kinds) {
  qm::test::TempDir tmp;
  qm::test::WriteFile(tmp / "f", "x");
  EXPECT_EQ(GetPathKind(tmp.path()), PathKind::Folder);
  EXPECT_EQ(GetPathKind(tmp.path() + "/"), PathKind::Folder);
  EXPECT_EQ(GetPathKind(tmp / "f"), PathKind::File);
  EXPECT_EQ(GetPathKind(tmp / "missing"), PathKind::Missing);
  EXPECT_EQ(GetPathKind(static_cast<const char*>(nullptr)), PathKind::Missing);
  // Dot names count as missing although the folders exist.
  EXPECT_EQ(GetPathKind("."), PathKind::Missing);
  EXPECT_EQ(GetPathKind(".."), PathKind::Missing);
  EXPECT_EQ(GetPathKind(tmp.path() + "/."), PathKind::Missing);
  EXPECT_EQ(GetPathKind(tmp.path() + "/.."), PathKind::Missing);
  ASSERT_EQ(symlink("f", (tmp / "link").c_str()), 0);
  EXPECT_EQ(GetPathKind(tmp / "link"), PathKind::File);
  // A path beyond the limit is refused even though a prefix of it exists.
  std::string longPath = tmp.path() + "/" + std::string(kMaxPathLength, 'a');
  EXPECT_EQ(GetPathKind(longPath), PathKind::Missing);
}

}  // namespace

TEST(TextBuffer, CountLineFeedsAtEveryLengthAndAlignment) {
  // Around the 16-byte blocks: every length from 0 to 40 at every start within a block.
  std::string text;
  // Every fifth byte is a line feed. The byte 0x8a is a line feed with its top bit set, so a
  // comparison that loses that bit would count too many.
  for (int i = 0; i < 64; ++i) text += (i * 7) % 5 == 0 ? '\n' : static_cast<char>(i % 3 == 0 ? '\x8a' : 'x');
  for (size_t from = 0; from < 16; ++from)
    for (size_t n = 0; n <= 40; ++n)
      EXPECT_EQ(CountLineFeeds(text.data() + from, n),
                static_cast<size_t>(std::count(text.begin() + from, text.begin() + from + n, '\n')))
          << from << " " << n;
  // Long runs, all line feeds or mixed, across the 255 blocks (4,080 bytes) after which the
  // counter's byte lanes are summed.
  std::string feeds(20000, '\n'), mixed;
  for (size_t i = 0; i < 20000; ++i) mixed += i % 3 == 0 ? '\n' : 'y';
  // A byte lane holds at most 255, which is 255 blocks of 16 bytes, or 4,080. The lengths lie just
  // below, at and above that and its double, and text made only of line feeds fills the lanes
  // fastest.
  for (size_t n : {size_t{4079}, size_t{4080}, size_t{4081}, size_t{4096}, size_t{8160}, size_t{8161}, size_t{19999}}) {
    EXPECT_EQ(CountLineFeeds(feeds.data() + 1, n), n) << n;
    EXPECT_EQ(CountLineFeeds(mixed.data(), n), static_cast<size_t>(std::count(mixed.begin(), mixed.begin() + static_cast<long>(n), '\n'))) << n;
  }
}
