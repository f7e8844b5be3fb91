// Memory given back while still allocated: the whole pages inside the span
// leave memory and read as zero, and nothing outside them changes. Memory
// populated: the whole pages inside become resident, and no byte changes.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/os/Pages.h"

namespace velmora::test {
namespace {

// Resident pages of [begin, begin + length), both page aligned.
std::size_t ResidentPages(const std::uint8_t* begin, std::size_t length) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident(length / page);
  if (::mincore(const_cast<std::uint8_t*>(begin), length, resident.data()) != 0) return SIZE_MAX;
  std::size_t count = 0;
  for (unsigned char flag : resident) count += flag & 1u;
  return count;
}

TEST(Pages, OnlyTheWholePagesInsideTheSpanAreGivenBack) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Page-aligned storage of its own, so the test knows where the pages lie.
  void* mapped = ::mmap(nullptr, 16 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* bytes = static_cast<std::uint8_t*>(mapped);
  std::memset(bytes, 0xAB, 16 * page);
  ASSERT_EQ(ResidentPages(bytes, 16 * page), 16u);

  struct Case {
    std::size_t from, to;  // the span, in bytes from the start
    std::size_t first, last;  // the pages that must go: [first, last)
  };
  const Case cases[] = {
      {page + 1, 4 * page - 1, 2, 3},  // ragged ends: only page 2 lies inside
      {5 * page, 8 * page, 5, 8},      // aligned ends: all three
      {9 * page + 10, 9 * page + 20, 9, 9},  // inside one page: nothing
  };
  for (const Case& c : cases) {
    pages::Release({bytes + c.from, c.to - c.from});
    // Before anything reads them: the pages inside left memory, the rest stayed.
    for (std::size_t p = 0; p < 16; ++p) {
      const bool inside = p >= c.first && p < c.last;
      if (inside) {
        EXPECT_EQ(ResidentPages(bytes + p * page, page), 0u) << "page " << p << " stayed resident";
      }
    }
    for (std::size_t at = c.from; at < c.to; ++at) {
      const bool inside = at >= c.first * page && at < c.last * page;
      ASSERT_EQ(bytes[at], inside ? 0x00 : 0xAB) << "byte " << at << " of the span " << c.from << ".." << c.to;
    }
    // The bytes beside the span are untouched.
    EXPECT_EQ(bytes[c.from - 1], 0xAB);
    EXPECT_EQ(bytes[c.to], 0xAB);
  }
  std::memset(bytes, 0x11, 16 * page);
  ::munmap(mapped, 16 * page);
}

TEST(Pages, PopulatingMakesTheWholePagesInsideResidentAndChangesNoByte) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  void* mapped = ::mmap(nullptr, 16 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* bytes = static_cast<std::uint8_t*>(mapped);
#ifdef MADV_POPULATE_WRITE
  const bool supported = ::madvise(bytes + 15 * page, page, MADV_POPULATE_WRITE) == 0;
#else
  const bool supported = false;
#endif
  if (!supported) {
    ::munmap(mapped, 16 * page);
    GTEST_SKIP() << "this kernel cannot populate pages on request";
  }
  // Page 3 already holds data; the others of the span were never touched.
  std::memset(bytes + 3 * page, 0x5C, page);
  ASSERT_EQ(ResidentPages(bytes, 15 * page), 1u);

  pages::Populate({bytes + page + 1, 6 * page - 2});  // ragged ends: pages 2 to 5 lie inside
  for (std::size_t p = 0; p < 15; ++p) {
    const bool expected = p >= 2 && p <= 5;
    EXPECT_EQ(ResidentPages(bytes + p * page, page), expected ? 1u : 0u) << "page " << p;
  }
  for (std::size_t at = 0; at < 15 * page; ++at) {
    const bool written = at >= 3 * page && at < 4 * page;
    ASSERT_EQ(bytes[at], written ? 0x5C : 0x00) << "byte " << at;
  }
  ::munmap(mapped, 16 * page);
}

TEST(Pages, AnEmptyOrTinySpanIsLeftAlone) {
  std::vector<std::uint8_t> small(100, 7);
  for (auto* act : {&pages::Release, &pages::Populate}) {
    act({small.data(), small.size()});
    act({});
  }
  for (std::uint8_t byte : small) ASSERT_EQ(byte, 7);
}

}  // namespace
}  // namespace velmora::test
