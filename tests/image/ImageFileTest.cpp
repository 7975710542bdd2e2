// The picture object: buffer, colour census and its sorted table, the error
// state and its report, and the loader's paths.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "image/ImageFile.h"
#include "tests/support/TempDir.h"

namespace zelvor {
namespace {

// A picture whose pixels a test paints by hand.
class TestPicture : public CImageFile {
 public:
  // SetSize hands over a black buffer, so a pixel that a test leaves unpainted counts as black in
  // the census.
  TestPicture(int w, int h) { SetSize(w, h); }
  // Rows follow one another without padding, four bytes to a pixel: in a picture 3 wide, (1, 1)
  // starts at (1 * 3 + 1) * 4 = 16. Nothing checks x and y, so they must lie inside the picture.
  // Byte 3 is left as it was.
  void Put(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = GetPixels() + (size_t(y) * GetWidth() + x) * 4;
    p[0] = r;
    p[1] = g;
    p[2] = b;
  }
  void Fill(uint8_t r, uint8_t g, uint8_t b) {
    for (int y = 0; y < GetHeight(); ++y)
      for (int x = 0; x < GetWidth(); ++x) Put(x, y, r, g, b);
  }
};

TEST(ImageBuffer, NewBufferIsBlackAndSized) {
  TestPicture pic(3, 2);
  EXPECT_EQ(pic.GetWidth(), 3);
  EXPECT_EQ(pic.GetHeight(), 2);
  const std::vector<uint8_t> zeros(3 * 2 * 4, 0);
  EXPECT_EQ(std::memcmp(pic.GetPixels(), zeros.data(), zeros.size()), 0);
  // Paint first: without a non-zero value in the old buffer, the comparison after the second
  // SetSize would also pass if the bytes were merely kept.
  pic.Fill(9, 9, 9);
  pic.SetSize(2, 2);  // a fresh buffer, black again
  EXPECT_EQ(std::memcmp(pic.GetPixels(), zeros.data(), 16), 0);
}

TEST(ImageBuffer, RefusesSizesThatCannotBeAllocated) {
  struct Case {
    int w, h;
  } cases[] = {
      {65535, 65535},          // what a 20-byte GIF can declare
      {16385, 16384},          // just past 2^28 pixels
      {2147483647, 2},         // overflows 32 bits
      {-1, 10},                // negative
      {10, -1},
  };
  for (const auto& c : cases) {
    CImageFile pic;
    EXPECT_THROW(pic.SetSize(c.w, c.h), std::bad_alloc) << c.w << "x" << c.h;
  }
  CImageFile pic;
  // 16384 * 16384 is exactly 2^28 pixels, or 1 GiB at four bytes each, so the limit is inclusive.
  // Reading more than a byte or so here would make the test costly.
  pic.SetSize(16384, 16384);  // the limit itself: mapped, never touched here
  EXPECT_EQ(pic.GetPixels()[0], 0);
  pic.SetSize(0, 7);  // empty pictures are fine
  EXPECT_EQ(pic.GetWidth(), 0);
  EXPECT_EQ(pic.GetHeight(), 7);
}

TEST(ColorCensus, OneColourPicture) {
  TestPicture pic(5, 4);
  pic.Fill(10, 20, 30);
  EXPECT_EQ(pic.GetColorCount(), 1);
  auto table = pic.GetRGBPalEntries();
  EXPECT_EQ(table[0].red, 10);
  EXPECT_EQ(table[0].green, 20);
  EXPECT_EQ(table[0].blue, 30);
  EXPECT_EQ(table[0].count, 19);  // pixels minus one
}

TEST(ColorCensus, SameBucketDifferentColours) {
  // (1,2,3) and (33,34,35) share the low five bits of every byte.
  TestPicture pic(3, 1);
  // The two colours differ by 32 in every byte, so only a comparison of the full bytes tells them
  // apart. (1,2,3) occurs twice and is stored with count 1; (33,34,35) occurs once and is stored
  // with count 0.
  pic.Put(0, 0, 1, 2, 3);
  pic.Put(1, 0, 33, 34, 35);
  pic.Put(2, 0, 1, 2, 3);
  EXPECT_EQ(pic.GetColorCount(), 2);
  auto table = pic.GetRGBPalEntries();
  EXPECT_EQ(table[0].red, 1);
  EXPECT_EQ(table[0].count, 1);
  EXPECT_EQ(table[1].red, 33);
  EXPECT_EQ(table[1].count, 0);
}

TEST(ColorCensus, ByteThreePlaysNoPart) {
  TestPicture pic(2, 1);
  pic.Fill(7, 7, 7);
  // Only the first pixel's byte 3 changes. The two pixels now differ as 32-bit values but not in
  // red, green and blue.
  pic.GetPixels()[3] = 0xAA;
  EXPECT_EQ(pic.GetColorCount(), 1);
}

TEST(ColorCensus, SortedByCountThenColourDescending) {
  // Equal counts: (1,0,0) before (0,0,255) before (0,0,1); more frequent first.
  TestPicture pic(6, 1);
  // The colours first appear in exactly the reverse of the expected order, so a table left in
  // order of appearance fails.
  pic.Put(0, 0, 0, 0, 1);
  pic.Put(1, 0, 0, 0, 255);
  pic.Put(2, 0, 1, 0, 0);
  pic.Put(3, 0, 5, 5, 5);
  pic.Put(4, 0, 5, 5, 5);
  pic.Put(5, 0, 5, 5, 5);
  auto t = pic.GetRGBPalEntries();
  // Fatal on purpose: the loop below reads four entries, which exist only if four colours were
  // found.
  ASSERT_EQ(pic.GetColorCount(), 4);
  struct {
    uint8_t r, g, b;
    int32_t count;
  } want[] = {{5, 5, 5, 2}, {1, 0, 0, 0}, {0, 0, 255, 0}, {0, 0, 1, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t[i].red, want[i].r) << i;
    EXPECT_EQ(t[i].green, want[i].g) << i;
    EXPECT_EQ(t[i].blue, want[i].b) << i;
    EXPECT_EQ(t[i].count, want[i].count) << i;
  }
}

TEST(ColorCensus, CountIsKeptUntilTableIsRebuilt) {
  TestPicture pic(2, 1);
  pic.Put(0, 0, 1, 1, 1);
  EXPECT_EQ(pic.GetColorCount(), 2);  // (1,1,1) and black
  // Resizing does not drop the stored count. Code that changes a picture after its first count has
  // to call GetRGBPalEntries before it can rely on GetColorCount again.
  pic.SetSize(1, 1);                  // one black pixel now
  EXPECT_EQ(pic.GetColorCount(), 2);  // answered from the stored count
  auto t = pic.GetRGBPalEntries();    // always counts again
  EXPECT_EQ(pic.GetColorCount(), 1);
  EXPECT_EQ(t[0].red, 0);
  EXPECT_EQ(t[0].count, 0);
  pic.FreeColorTable();
  EXPECT_EQ(pic.GetColorCount(), 1);  // freeing the table keeps the count
}

TEST(ColorCensus, EmptyPictureHasNoColours) {
  // Either side being zero is enough to leave no pixels. The table is still not null, so a null
  // check cannot stand in for looking at the colour count.
  for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
    TestPicture pic(w, h);
    EXPECT_EQ(pic.GetColorCount(), 0);
    EXPECT_NE(pic.GetRGBPalEntries(), nullptr);
  }
}

TEST(ColorCensus, ManyColoursAcrossBuckets) {
  TestPicture pic(256, 64);
  // Red holds x and green holds y * 4, at most 252, so no two pixels share a colour. With every
  // count equal to 0, the order rests on the colour bytes alone.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 256; ++x) pic.Put(x, y, uint8_t(x), uint8_t(y * 4), uint8_t(x ^ y));
  EXPECT_EQ(pic.GetColorCount(), 256 * 64);
  auto t = pic.GetRGBPalEntries();
  // Strictly below zero, not just at most zero: a colour entered twice would compare equal to its
  // neighbour and fail here.
  for (int i = 1; i < 256 * 64; ++i) ASSERT_LT(CompareRGBPalEntry(&t[i - 1], &t[i]), 0) << i;
}

TEST(CompareRGBPalEntry, Order) {
  // An entry is written as red, green, blue, spare byte, count. A negative result puts the first
  // entry ahead of the second in the table.
  struct Case {
    RGBPalEntry a, b;
    int want;
  } cases[] = {
      {{0, 0, 0, 0, 5}, {0, 0, 0, 0, 4}, -1},          // higher count first
      {{0, 0, 0, 0, 4}, {255, 255, 255, 0, 5}, 1},     // count decides before colour
      {{1, 0, 0, 0, 3}, {0, 255, 255, 0, 3}, -1},      // red weighs most
      {{0, 1, 0, 0, 3}, {0, 0, 255, 0, 3}, -1},        // then green
      {{0, 0, 1, 0, 3}, {0, 0, 2, 0, 3}, 1},
      {{9, 8, 7, 1, 3}, {9, 8, 7, 2, 3}, 0},           // the spare byte is ignored
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareRGBPalEntry(&c.a, &c.b), c.want);
    // Swapping the arguments must flip the sign, or a sort using this comparison would have no
    // consistent order to work towards.
    EXPECT_EQ(CompareRGBPalEntry(&c.b, &c.a), -c.want);
  }
}

// The text is built from optional parts: the quoted name and a colon, the error's words, then a
// space and the detail in brackets. A null name or a null or empty detail drops its part. Code 7
// has no words, which is why two spaces remain in front of its detail. Code 0 gives an empty
// string whatever else is set.
TEST(ImageError, ReportText) {
  struct Case {
    int code;
    const char* detail;
    const char* name;
    const char* want;
  } cases[] = {
      {3, "not a GIF file", "d:\\a.gif", "'d:\\a.gif': Bad format (not a GIF file)!\n"},
      {3, nullptr, "x.gif", "'x.gif': Bad format!\n"},
      {1, nullptr, nullptr, "IO error!\n"},
      {2, "", "b", "'b': Out of memory!\n"},
      {7, "what", "n", "'n':  (what)!\n"},  // unknown code: name and detail only
      {9, nullptr, nullptr, "!\n"},
      {0, "ignored", "n", ""},
      {3, "x", "\xD0\xBA\xD0\xB0\xD1\x80.gif", "'\xD0\xBA\xD0\xB0\xD1\x80.gif': Bad format (x)!\n"},
  };
  for (const auto& c : cases) {
    SetImageError(c.code, c.detail);
    EXPECT_EQ(GetImageError(), c.code);
    EXPECT_EQ(ImageErrorText(c.name), c.want);
  }
  // The error state lives outside any picture and outlasts a test, so tests that set it put it
  // back to none.
  SetImageError(0, nullptr);
}

TEST(ImageError, DetailIsCutAt255) {
  const std::string longText(400, 'z');
  SetImageError(3, longText.c_str());
  EXPECT_EQ(std::string(GetImageErrorDetail()), std::string(255, 'z'));
  SetImageError(0, nullptr);
}

// The sinks are plain functions with no state of their own, so they collect messages here. The
// prefix tells which sink was called. Each test that uses the list clears it first.
std::vector<std::string> g_shown;
void Capture(const std::string& text) { g_shown.push_back("outer: " + text); }
void CaptureInner(const std::string& text) { g_shown.push_back("inner: " + text); }

TEST(ImageError, ReportGoesThroughTheSinkOnlyWhenThereIsAnError) {
  g_shown.clear();
  {
    const ScopedImageMessageSink sink(Capture);
    SetImageError(0, nullptr);
    ReportImageError("a.gif");
    EXPECT_TRUE(g_shown.empty());
    SetImageError(3, "corrupt GIF89a file");
    ReportImageError("a.gif");
  }
  ASSERT_EQ(g_shown.size(), 1u);
  EXPECT_EQ(g_shown[0], "outer: 'a.gif': Bad format (corrupt GIF89a file)!\n");
  SetImageError(0, nullptr);
}

TEST(ImageError, ASinkLastsForItsScopeAndGivesBackThePreviousOne) {
  g_shown.clear();
  // Set once for all four reports below: reporting reads the error state but does not clear it.
  SetImageError(3, "x");
  {
    const ScopedImageMessageSink outer(Capture);
    {
      const ScopedImageMessageSink inner(CaptureInner);
      ReportImageError("1");
    }
    ReportImageError("2");
    try {
      // Unwinding destroys this sink before the handler runs, so report 3 must reach the outer one
      // again.
      const ScopedImageMessageSink inner(CaptureInner);
      throw std::bad_alloc();
    } catch (const std::bad_alloc&) {
    }
    ReportImageError("3");
  }
  EXPECT_EQ(g_shown, (std::vector<std::string>{"inner: '1': Bad format (x)!\n", "outer: '2': Bad format (x)!\n",
                                               "outer: '3': Bad format (x)!\n"}));
  // Back to the default: standard error, not the last sink.
  ::testing::internal::CaptureStderr();
  ReportImageError("4");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "'4': Bad format (x)!\n");
  // Still three: the outer sink, gone with its scope, did not receive report 4 as well.
  EXPECT_EQ(g_shown.size(), 3u);
  SetImageError(0, nullptr);
}

// Since creating a picture wipes the code and detail, an earlier failure has to be read before the
// next picture is constructed.
TEST(ImageError, ConstructingAPictureResetsTheState) {
  SetImageError(3, "old");
  CImageFile pic;
  EXPECT_EQ(GetImageError(), 0);
  EXPECT_STREQ(GetImageErrorDetail(), "");
}

// A missing file and a null path both give a null picture without recording an error. The values
// set beforehand would show it if the loader either cleared or replaced the state.
TEST(Loader, MissingFileLeavesTheErrorStateAlone) {
  SetImageError(3, "before");
  EXPECT_EQ(LoadImageFile("/nonexistent/zelvor/none.gif"), nullptr);
  EXPECT_EQ(LoadImageFile(nullptr), nullptr);
  EXPECT_EQ(GetImageError(), 3);
  EXPECT_STREQ(GetImageErrorDetail(), "before");
  SetImageError(0, nullptr);
}

TEST(Loader, NotAGifIsBadFormat) {
  const char text[] = "hello, this is text";
  SetImageError(0, nullptr);
  // The size leaves out the literal's closing zero byte, so 19 characters are passed.
  EXPECT_EQ(CreateImage(text, sizeof text - 1), nullptr);
  EXPECT_EQ(GetImageError(), 3);
  EXPECT_STREQ(GetImageErrorDetail(), "not a GIF file");
  EXPECT_EQ(CreateImage(text, 0), nullptr);  // an empty file too
  EXPECT_STREQ(GetImageErrorDetail(), "not a GIF file");
}

// The explicit size matters: picture data contain zero bytes, and a string built from the pointer
// alone would end at the first one.
std::string Bytes(const unsigned char* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

// A 1x1 GIF87a of one red pixel.
const unsigned char kRedDot[] = {
    'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0x80, 0, 0,  // screen 1x1, global table of 2
    0xFF, 0, 0, 0, 0, 0,                                    // red, black
    0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0,                        // image 1x1
    2, 2, 0x44, 0x01, 0,                                    // m=2: clear, 0, end
    0x3B};

// The read end of a pipe a child process fills with `bytes`, as a stream that
// cannot seek. A child stopped by the reader closing early is not waited for long.
class PipeStream {
 public:
  // A constructor cannot use the fatal assertions, so a failure is recorded and stream_ stays
  // null. Users must check get() before reading.
  explicit PipeStream(const std::string& bytes) {
    int fds[2];
    if (::pipe(fds) != 0) {
      ADD_FAILURE() << "cannot make a pipe: " << std::strerror(errno);
      return;
    }
    // A separate process does the writing because a pipe holds only a limited amount. Writing a
    // few hundred thousand bytes from the reading process would block before it ever got to read.
    child_ = ::fork();
    if (child_ == 0) {
      ::close(fds[0]);
      // write may accept only part of the data, so the loop goes on from where it stopped. The
      // child leaves through _exit so that it does not run the test program's exit handlers or
      // flush its copied output buffers.
      for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fds[1], bytes.data() + at, bytes.size() - at);
        if (n <= 0) ::_exit(1);
        at += static_cast<size_t>(n);
      }
      ::_exit(0);
    }
    ::close(fds[1]);
    // The parent's write end has to be closed by now: while it stayed open, the reader would never
    // see the end of the stream, even after the child had finished.
    if (child_ < 0) {
      ADD_FAILURE() << "cannot fork: " << std::strerror(errno);
      ::close(fds[0]);
      return;
    }
    stream_ = ::fdopen(fds[0], "rb");
    EXPECT_NE(stream_, nullptr);
  }
  ~PipeStream() {
    // Closing comes before waiting. A child blocked on a full pipe then loses its reader and ends,
    // whereas waiting first would run into the time limit. fclose also closes the descriptor given
    // to fdopen.
    if (stream_ != nullptr) std::fclose(stream_);
    if (child_ <= 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // waitpid returns 0 only while the child is still running; its process id or an error ends the
    // loop.
    while (::waitpid(child_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << "the writing child did not end within 30 s";
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // A copy would close the same stream and wait for the same child a second time.
  PipeStream(const PipeStream&) = delete;
  PipeStream& operator=(const PipeStream&) = delete;

  std::FILE* get() const { return stream_; }

 private:
  pid_t child_ = -1;
  std::FILE* stream_ = nullptr;
};

TEST(Loader, ReadsFromAFileAndFromAStreamThatCannotSeek) {
  const testing_support::TempDir dir;
  const std::string file = dir.Write("loader.gif", Bytes(kRedDot, sizeof kRedDot));
  auto pic = LoadImageFile(file.c_str());
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->GetPixels()[0], 0xFF);

  // A regular file is read from its start, wherever the stream stood.
  std::FILE* f = std::fopen(file.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Offset 7 lies behind the six signature bytes, so reading on from there would not find a GIF.
  // The load succeeds only if the reader goes back to the start.
  std::fseek(f, 7, SEEK_SET);
  auto fromMiddle = ReadImageFile(f);
  // The reader leaves the stream open; closing it is up to the caller.
  std::fclose(f);
  ASSERT_NE(fromMiddle, nullptr) << GetImageErrorDetail();

  // The lambda ends the pipe's life, and with it the child's, before the picture is examined. The
  // picture does not depend on the stream.
  auto fromPipe = [] {
    const PipeStream pipe(Bytes(kRedDot, sizeof kRedDot));
    return pipe.get() ? ReadImageFile(pipe.get()) : nullptr;
  }();
  ASSERT_NE(fromPipe, nullptr);
  EXPECT_EQ(fromPipe->GetPixels()[0], 0xFF);
}

TEST(Loader, AFolderIsRefusedByName) {
  // The folder's name holds spaces and both kinds of quote, which the message has to repeat
  // unchanged.
  const testing_support::TempDir folder("zelvor image 'q\" ");
  const std::string dir = folder.path().string();
  SetImageError(0, nullptr);
  EXPECT_EQ(LoadImageFile(dir.c_str()), nullptr);
  EXPECT_EQ(GetImageError(), 1);
  EXPECT_EQ(ImageErrorText(dir.c_str()), "'" + dir + "': IO error (a folder, not a file)!\n");
  SetImageError(0, nullptr);
}

TEST(Loader, AnEndlessDeviceFailsOnItsFirstBytes) {
  // Its first bytes fit no reader, so reading stops there instead of
  // filling memory.
  SetImageError(0, nullptr);
  EXPECT_EQ(LoadImageFile("/dev/zero"), nullptr);
  EXPECT_EQ(GetImageError(), 3);
  EXPECT_STREQ(GetImageErrorDetail(), "not a GIF file");
  SetImageError(0, nullptr);
}

// A pipe giving a GIF signature and then zeros, `size` bytes in all.
ImageLoad ReadPipe(size_t size, size_t limit) {
  // size must be at least 6, or the subtraction wraps round. The zeros first fill the screen
  // descriptor, with no colour table, and the next zero stands where a block should begin.
  const PipeStream pipe("GIF89a" + std::string(size - 6, '\0'));
  if (pipe.get() == nullptr) return {};
  return ReadImage(pipe.get(), limit);
}

TEST(Loader, AStreamIsReadUpToItsBoundAndRefusedPastIt) {
  const size_t limit = 200000;  // more than one read's worth
  // The cases keep pointers into this string, so it has to outlive them.
  const std::string tooLarge =
      "too large: more than 200000 bytes, longer than any GIF picture this reader can hold";
  struct Case {
    size_t size;
    int code;
    const char* detail;
  } cases[] = {
      {limit, 3, "corrupt GIF89a file"},  // read whole: the zeros are no block
      {limit + 1, 1, tooLarge.c_str()},
      {3 * limit, 1, tooLarge.c_str()},
  };
  for (const auto& c : cases) {
    const ImageLoad load = ReadPipe(c.size, limit);
    EXPECT_EQ(load.picture, nullptr) << c.size;
    EXPECT_EQ(load.fault.code, c.code) << c.size;
    EXPECT_EQ(load.fault.detail, c.detail) << c.size;
  }
}

TEST(Loader, ARegularFileLongerThanTheBoundIsNotRead) {
  const testing_support::TempDir dir;
  const std::string file = dir.Write("bound.gif", Bytes(kRedDot, sizeof kRedDot));
  // The file is 35 bytes long, so the limits are 34 and 35: a file exactly as long as the bound is
  // accepted.
  for (const size_t limit : {sizeof kRedDot - 1, sizeof kRedDot}) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const ImageLoad load = ReadImage(f, limit);
    std::fclose(f);
    if (limit < sizeof kRedDot) {
      EXPECT_EQ(load.picture, nullptr);
      EXPECT_EQ(load.fault.code, 1);
      // Searching backwards from position 0 can match only at the start, so this tests the prefix
      // and leaves the rest of the text open.
      EXPECT_EQ(load.fault.detail.rfind("too large: more than ", 0), 0u) << load.fault.detail;
    } else {
      EXPECT_NE(load.picture, nullptr) << load.fault.detail;
      EXPECT_FALSE(load.fault);
    }
  }
}

TEST(Loader, TheValueLoaderLeavesTheErrorStateAlone) {
  const char text[] = "plain text";
  const testing_support::TempDir dir;
  const std::string file = dir.Write("text.gif", std::string(text, sizeof text - 1));
  // This must come before the array, whose initialisers already carry out all the loads.
  SetImageError(2, "before");
  const struct {
    const char* what;
    ImageLoad load;
    int code;
    const char* detail;
  } cases[] = {
      {"not a GIF", LoadImage(file.c_str()), 3, "not a GIF file"},
      {"a folder", LoadImage(dir.path().c_str()), 1, "a folder, not a file"},
      {"missing", LoadImage("/nonexistent/zelvor/none.gif"), 0, ""},
      {"in memory", DecodeImage(text, 3), 3, "not a GIF file"},
      {"a picture", DecodeImage(reinterpret_cast<const char*>(kRedDot), sizeof kRedDot), 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.load.fault.code, c.code) << c.what;
    EXPECT_EQ(c.load.fault.detail, c.detail) << c.what;
    // A missing file has neither a picture nor a fault, so code 0 alone does not mean that a
    // picture was loaded.
    EXPECT_EQ(c.load.picture != nullptr, std::string(c.what) == "a picture") << c.what;
  }
  // The last load did produce a picture, yet the old state survives, although constructing a
  // CImageFile directly resets it.
  EXPECT_EQ(GetImageError(), 2);
  EXPECT_STREQ(GetImageErrorDetail(), "before");
  SetImageError(0, nullptr);
}

}  // namespace
}  // namespace zelvor
