// A test build of a program whose heap blocks, reads and writes can be made
// to fail. QUORBEL_FAULTS holds comma-separated plans "kind:N" (the Nth call
// fails) or "kind:N+" (the Nth and every later call fail), kind being one
// of the seam's (allocation, open, read, write, close, stat, seek, unlink,
// truncate). QUORBEL_FAULT_COUNTS, when set, names a file
// that receives the number of calls of each kind made by the run, and the
// number of heap allocations of any kind (malloc and operator new) made from
// the start of main(), where the C library lets them be counted.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/process.hpp"
#include "platform/system_seam.hpp"

#if defined(FAULTY_QUORBEL)
#include "quorbel/run_loop.hpp"
#else
#include "coltrim/coltrim.hpp"
#endif

#if defined(__SANITIZE_ADDRESS__)
#define HEAP_COUNTING 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_COUNTING 0
#endif
#endif
#ifndef HEAP_COUNTING
#define HEAP_COUNTING 1
#endif

namespace {
bool counting_heap = false;
unsigned long long heap_allocations = 0;
}  // namespace

#if HEAP_COUNTING
// Every allocation of the process goes through these; the C library's own
// entry points do the work.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void* malloc(std::size_t size) {
    if (counting_heap) ++heap_allocations;
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    if (counting_heap) ++heap_allocations;
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
    if (counting_heap) ++heap_allocations;
    return __libc_realloc(block, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    if (counting_heap) ++heap_allocations;
    return __libc_memalign(alignment, size);
}
}
#endif

namespace {

void arm_from(const char* plans) {
    std::string text = plans;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const std::string plan = text.substr(start, end - start);
        const std::size_t colon = plan.find(':');
        const std::string kind = plan.substr(0, colon);
        const std::string count = plan.substr(colon + 1);
        const bool persistent = !count.empty() && count.back() == '+';
        const auto nth = std::strtoull(count.c_str(), nullptr, 10);
        for (int k = 0; k < static_cast<int>(platform::FaultKind::count_); ++k) {
            const auto each = static_cast<platform::FaultKind>(k);
            if (platform::fault_kind_name(each) == kind) platform::arm_fault(each, nth, persistent);
        }
        start = end + 1;
    }
}

const char* counts_path = nullptr;

void write_counts() {
    if (counts_path == nullptr) return;
    if (std::FILE* out = std::fopen(counts_path, "w")) {
        std::fprintf(out, "heap %lld\n", HEAP_COUNTING ? static_cast<long long>(heap_allocations) : -1LL);
        for (int k = 0; k < static_cast<int>(platform::FaultKind::count_); ++k) {
            const auto each = static_cast<platform::FaultKind>(k);
            std::fprintf(out, "%s %llu\n", std::string(platform::fault_kind_name(each)).c_str(),
                         static_cast<unsigned long long>(platform::calls_made(each)));
        }
        std::fclose(out);
    }
}

}  // namespace

int main(int argc, char** argv) {
    counting_heap = true;
    platform::prepare_standard_streams();
    if (const char* plans = std::getenv("QUORBEL_FAULTS")) arm_from(plans);
    counts_path = std::getenv("QUORBEL_FAULT_COUNTS");
#if defined(FAULTY_QUORBEL)
    const int status = quorbel::run_quorbel(argc, argv);
#else
    const int status = coltrim::run_coltrim(argc, argv);
#endif
    counting_heap = false;
    write_counts();
    return status;
}
