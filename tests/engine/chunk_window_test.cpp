#include "engine/chunk_window.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

using qm::CChunkWindow;

// A text given at most step bytes per read, optionally failing with EIO after failAfter bytes.
class TextSource : public qm::IChunkSource {
 public:
  TextSource(std::string t, size_t s, size_t f = std::string::npos) : text(std::move(t)), step(s), failAfter(f) {}
  ssize_t Read(char* into, size_t room) override {
    ++reads;
    if (at >= failAfter) {
      errno = EIO;
      return -1;
    }
    size_t n = std::min({room, step, text.size() - at, failAfter - at});
    text.copy(into, n, at);
    at += n;
    return static_cast<ssize_t>(n);
  }
  std::string text;
  size_t step, failAfter;
  size_t at = 0;
  int reads = 0;
};

std::string Text(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 23);
  return s;
}

// The window slides over the whole text the way a search does (keep a tail, read on), and
// every byte comes out once, in order, whatever the capacity, the read size and the tail.
TEST(ChunkWindow, SlidingGivesEveryByteOnceInOrder) {
  struct Case {
    size_t size, capacity, step, keep;
  } cases[] = {
      {0, 4, 1, 0},       {1, 4, 1, 0},     {100, 4, 1, 0},    {100, 4, 3, 3},    {100, 7, 100, 2},
      {1000, 64, 17, 0},  {1000, 64, 64, 63}, {1000, 65, 1, 32}, {4096, 4096, 4096, 0}, {4097, 4096, 1000, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " capacity " << c.capacity << " step " << c.step
                                    << " keep " << c.keep);
    const std::string text = Text(c.size);
    TextSource source(text, c.step);
    CChunkWindow w;
    ASSERT_TRUE(w.Allocate(c.capacity, c.capacity));
    w.Start(&source, 0);
    std::string out;
    w.Fill();
    ASSERT_TRUE(w.Holds());
    while (!w.AtEnd()) {
      EXPECT_TRUE(w.Full()) << "a window short of full before the end";
      EXPECT_EQ(std::string(w.Data(), w.Length()), text.substr(w.Base(), w.Length()));
      const size_t keepFrom = w.Length() > c.keep ? w.Length() - c.keep : w.Length();
      ASSERT_GT(keepFrom, 0u) << "the kept tail fills the window: it could never advance";
      out.append(w.Data(), keepFrom);
      w.Advance(keepFrom);
      ASSERT_TRUE(w.Holds());
      EXPECT_EQ(w.Base(), out.size());
      w.Fill();
      ASSERT_TRUE(w.Holds());
    }
    out.append(w.Data(), w.Length());
    EXPECT_EQ(out, text);
    EXPECT_FALSE(w.ReadFailed());
    EXPECT_EQ(w.Data()[w.Length()], '\0');
  }
}

TEST(ChunkWindow, GrowsByDoublingUpToTheMaximumAndTheNextFileStartsSmallAgain) {
  const std::string text = Text(100);
  TextSource source(text, 7);
  CChunkWindow w;
  ASSERT_TRUE(w.Allocate(8, 40));
  w.Start(&source, 0);
  w.Fill();
  std::vector<size_t> capacities{w.Capacity()};
  CChunkWindow::Growth g;
  while ((g = w.Grow()) == CChunkWindow::Growth::Grown) {
    capacities.push_back(w.Capacity());
    // What was there stays, at the same offsets; the new room is then filled.
    EXPECT_EQ(std::string(w.Data(), w.Length()), text.substr(0, w.Length()));
    w.Fill();
    EXPECT_TRUE(w.Full());
    EXPECT_TRUE(w.Holds());
  }
  EXPECT_EQ(g, CChunkWindow::Growth::AtMaximum);
  EXPECT_EQ(capacities, (std::vector<size_t>{8, 16, 32, 40}));  // the last step stops at the maximum
  EXPECT_EQ(std::string(w.Data(), w.Length()), text.substr(0, 40));
  w.Start(nullptr, 0);
  EXPECT_EQ(w.Capacity(), 8u);
  EXPECT_EQ(w.Length(), 0u);
  EXPECT_TRUE(w.AtEnd());
  EXPECT_TRUE(w.Holds());
}

TEST(ChunkWindow, TooSmallForTheSearchIsRaisedForTheFile) {
  TextSource source(Text(50), 50);
  CChunkWindow w;
  ASSERT_TRUE(w.Allocate(4, 4));
  w.Start(&source, 10);
  EXPECT_EQ(w.Capacity(), 10u);
  w.Fill();
  EXPECT_EQ(w.Length(), 10u);
  // A maximum below the raised room cannot grow it further.
  EXPECT_EQ(w.Grow(), CChunkWindow::Growth::AtMaximum);
  w.Start(nullptr, 0);
  EXPECT_EQ(w.Capacity(), 4u);
}

TEST(ChunkWindow, AReadErrorEndsTheSourceAndIsKept) {
  TextSource source(Text(30), 4, 10);
  CChunkWindow w;
  ASSERT_TRUE(w.Allocate(64, 64));
  w.Start(&source, 0);
  w.Fill();
  EXPECT_TRUE(w.AtEnd());
  EXPECT_TRUE(w.ReadFailed());
  EXPECT_EQ(w.ReadError(), EIO);
  EXPECT_EQ(std::string(w.Data(), w.Length()), Text(10));
  EXPECT_TRUE(w.Holds());
  // Once ended, the source is not read again.
  const int reads = source.reads;
  w.Fill();
  EXPECT_EQ(source.reads, reads);
}

}  // namespace
