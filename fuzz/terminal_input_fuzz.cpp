// Any bytes from a terminal, through the terminal host's key path as it runs (the bytes of
// each read decoded into the bounded queue, a held Esc resolved once its wait is over, keys
// taken a break first) to the PC key codes the console receives. Every key must be one a PC
// keyboard makes, the queue must stay within its bound, and how the bytes are split into
// reads must not change the keys while the reads come closer together than the Esc wait.
#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "host/core/key_queue.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/terminal_keys.h"
#include "support/pc_keys.h"

namespace {

namespace terminal = host::terminal;

constexpr size_t QueueCapacity = 4096;

// What the console would receive, taking keys after each read as PollKey does.
void TakeKeys(host::KeyQueue& queue, std::vector<host::Key>& received) {
  host::Key key;
  size_t typed = 0;
  while (queue.Take(key)) {
    if (!test_support::IsPcKey(key)) std::abort();
    if (!key.Break && ++typed > QueueCapacity) std::abort();
    received.push_back(key);
  }
}

void ResolveIfDue(terminal::TerminalKeys& keys, uint64_t nowUs) {
  if (keys.DeadlineUs() != 0 && nowUs >= keys.DeadlineUs()) keys.ResolveHeld();
}

// The bytes in reads of the given sizes (cycled), gapUs apart, then the quiet after them.
// The keys are taken after each read, as the console takes them, or all at the end.
std::vector<host::Key> Run(std::string_view bytes, std::string_view readSizes, uint64_t gapUs,
                           bool takeEachRead) {
  host::KeyQueue queue;  // as the host core's
  terminal::TerminalKeys keys([&queue](const host::Key& key) { queue.Push(key); });
  std::vector<host::Key> received;
  uint64_t nowUs = 0;
  for (size_t i = 0; !bytes.empty(); ++i) {
    const size_t size =
        readSizes.empty() ? bytes.size() : 1 + uint8_t(readSizes[i % readSizes.size()]);
    nowUs += gapUs;
    ResolveIfDue(keys, nowUs);
    keys.Decode(bytes.substr(0, size), nowUs);
    bytes.remove_prefix(std::min(size, bytes.size()));
    if (takeEachRead) TakeKeys(queue, received);
  }
  ResolveIfDue(keys, nowUs + host::EscapeWaitUs);
  if (keys.DeadlineUs() != 0) std::abort();  // nothing may stay held after the wait
  TakeKeys(queue, received);
  return received;
}

bool SameKeys(const std::vector<host::Key>& a, const std::vector<host::Key>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].Char != b[i].Char || a[i].Scan != b[i].Scan || a[i].Break != b[i].Break) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first bytes name the sizes of the reads the rest arrives in.
  const size_t sizesLength = input.empty() ? 0 : uint8_t(input[0]) % 8;
  const std::string_view readSizes = input.substr(std::min<size_t>(1, size), sizesLength);
  const std::string_view bytes = input.substr(std::min(size, 1 + sizesLength));

  // Split into reads that come closer together than the Esc wait, the same keys come out.
  const std::vector<host::Key> whole = Run(bytes, {}, 0, false);
  const std::vector<host::Key> split = Run(bytes, readSizes, host::EscapeWaitUs / 2, false);
  if (!SameKeys(whole, split)) std::abort();
  // Taken as the console takes them, with every held Esc timing out between reads.
  Run(bytes, readSizes, 2 * host::EscapeWaitUs, true);
  return 0;
}
