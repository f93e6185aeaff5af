// The counting allocator: explicit allocate and free with a running total of
// the bytes a module holds. Each module that links this library (statically,
// with hidden symbols) keeps its own total; the process's malloc and
// operator new are never replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lark::mem {

// size + 16 bytes; when the heap refuses, retries every 100 ms, 151 attempts
// in all. The block's real size is added to the total. `tag` names the call
// site and is ignored. Answers null when every attempt failed.
void* GetMem(std::size_t size, const char* tag = nullptr) noexcept;
// 0 done; 1 when `block` is not a live block of this allocator (nothing is
// freed and nothing in front of the pointer is read).
int FreeMem(void* block) noexcept;
// A new block of `size` holding min(old size, size) bytes of the old one,
// which is freed. When no new block can be had the old one stays as it was
// and the answer is null. A null block allocates.
void* ReallocMem(void* block, std::size_t size) noexcept;
// The real size of a live block, 0 for anything else.
std::size_t BlockSize(const void* block) noexcept;
// The running total in bytes.
int64_t GetAllocatedMemory() noexcept;
// Stores the first 32 characters; nothing reads it but tests and logs.
void SetAllocatorName(std::string_view name);
std::string AllocatorName();

// Tests only: the pause between attempts and a count of heap refusals to
// simulate before the next real attempt.
void SetRetryPauseForTest(int milliseconds) noexcept;
void FailNextAttemptsForTest(int count) noexcept;

}  // namespace lark::mem
