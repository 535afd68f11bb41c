#include "host/terminal/terminal_pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

// A terminal behind a slow link, in virtual time: it reads what was written in order at its
// rate and answers a frame's status question once it has read the frame. The host has a new
// screen every 15 ms and writes the newest when the pacer lets it.
struct SlowLinkRun {
  int Written = 0;         // frames written
  int LastWrittenId = -1;  // the screen the last written frame showed
  size_t MostUnreadBytes = 0;
};

SlowLinkRun RunOnSlowLink(uint64_t usPerByte, size_t frameBytes, uint64_t presentsForUs,
                          uint64_t runForUs) {
  host::StatusPacer pacer(true);
  SlowLinkRun run;
  uint64_t readUntilUs = 0;  // when the terminal will have read all that was written
  uint64_t answerAtUs = 0;
  int newest = -1;
  bool pending = false;
  for (uint64_t now = 0; now <= runForUs; now += 1'000) {
    if (now < presentsForUs && now % 15'000 == 0) {
      ++newest;
      pending = true;
    }
    if (pacer.AnswerOwed() && now >= answerAtUs) pacer.AnswerArrived(now);
    if (pending && pacer.MayWrite(now)) {
      pacer.FrameWritten(frameBytes, now);
      readUntilUs = std::max(readUntilUs, now) + frameBytes * usPerByte;
      answerAtUs = readUntilUs;
      ++run.Written;
      run.LastWrittenId = newest;
      pending = false;
    }
    const size_t unread = readUntilUs > now ? size_t((readUntilUs - now) / usPerByte) : 0;
    run.MostUnreadBytes = std::max(run.MostUnreadBytes, unread);
  }
  return run;
}

// At 9600 baud a whole screen takes 2.3 s to read: the terminal gets the newest screen each
// time it has read the last, never a backlog of older ones.
TEST(StatusPacing, ASlowLinkGetsTheNewestFrameNotABacklog) {
  constexpr size_t FrameBytes = 2'200;
  constexpr uint64_t UsPerByte = 1'042;  // 960 bytes a second
  const SlowLinkRun run = RunOnSlowLink(UsPerByte, FrameBytes, 20'000'000, 40'000'000);
  EXPECT_LE(run.MostUnreadBytes, FrameBytes) << "frames piled up on the link";
  // 20 s of presents at 2.3 s a frame, and the last one once the presents stop.
  EXPECT_GE(run.Written, 8);
  EXPECT_LE(run.Written, 10);
  EXPECT_EQ(run.LastWrittenId, int(20'000'000 / 15'000)) << "the newest screen is shown last";
}

// On a fast link every frame gets through.
TEST(StatusPacing, AFastLinkGetsEveryFrame) {
  const SlowLinkRun run = RunOnSlowLink(2, 2'200, 1'500'000, 2'000'000);
  EXPECT_EQ(run.Written, 100);
  EXPECT_EQ(run.LastWrittenId, 99);
}

}  // namespace
