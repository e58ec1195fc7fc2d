/*
 * Declares benchmark entry points that take and return 32-bit unsigned integers, with C linkage so
 * C and C++ callers link to the same unmangled symbols.
 */
#pragma once
#include <stdint.h>
#ifdef __cplusplus
extern "C" {
#endif
uint32_t bench_sha256(uint32_t iterations);
uint32_t bench_crc32(uint32_t iterations);
uint32_t bench_sort(uint32_t iterations);
uint32_t bench_xor(uint32_t iterations);
uint32_t bench_json(uint32_t iterations);
uint32_t bench_xorshift64(uint32_t iterations);
uint32_t bench_fib(uint32_t iterations);
#ifdef __cplusplus
}
#endif
