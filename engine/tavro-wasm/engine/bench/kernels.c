/* Benchmark kernels, compiled both natively and to wasm32. No libc: everything they need is here.
 * Each bench_* function runs its kernel `iterations` times over a fixed input and returns a checksum,
 * so native and wasm runs can be compared for both speed and result. */
#include <stdint.h>

#ifdef __wasm__
/* The compiler turns copy loops into calls of these; a freestanding wasm build must provide them. */
void* memcpy(void* dst, const void* src, unsigned long n) {
  /* The copy runs through d so that dst is still the original pointer when it is returned, as the
     C contract demands. */
  uint8_t* d = dst;
  const uint8_t* s = src;
  while (n--) *d++ = *s++;
  return dst;
}
/* Only the low byte of v is stored, as the standard function does. */
void* memset(void* dst, int v, unsigned long n) {
  uint8_t* d = dst;
  while (n--) *d++ = (uint8_t)v;
  return dst;
}
#endif

#define BUF_SIZE 16384
/* Shared scratch space for the SHA-256, CRC32, XOR and JSON kernels. Each of them refills it on
   entry, so results do not depend on which kernel ran before, but two must not run at the same
   time. */
static uint8_t g_buf[BUF_SIZE];
static uint32_t g_words[4096];

/* Fills the buffer from a 32-bit xorshift, keeping the low byte of each state. The seed must not
   be zero, because zero maps to itself and the buffer would be all zeros. Seed 1 becomes 8193,
   then 270369 (0x42021), so the first byte is 0x21. */
static void fill(uint32_t seed) {
  uint32_t x = seed;
  for (uint32_t i = 0; i < BUF_SIZE; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    g_buf[i] = (uint8_t)x;
  }
}

/* ---- SHA-256 ---- */
static const uint32_t k_sha[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

/* n must lie between 1 and 31, as 0 would shift a 32-bit value by 32, which C leaves undefined. x
   is evaluated twice, so it must have no side effects. */
#define ROR(x, n) (((x) >> (n)) | ((x) << (32 - (n))))

/* Compresses one 64-byte block into h. The words are assembled byte by byte as big-endian, so the
   result is the same on any host and p needs no alignment. */
static void sha256_block(uint32_t h[8], const uint8_t* p) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = ((uint32_t)p[4 * i] << 24) | ((uint32_t)p[4 * i + 1] << 16) | ((uint32_t)p[4 * i + 2] << 8) | p[4 * i + 3];
  /* Expands the 16 input words to 64; each new word reads only earlier ones, the farthest 16 back. */
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = ROR(w[i - 15], 7) ^ ROR(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = ROR(w[i - 2], 17) ^ ROR(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
  for (int i = 0; i < 64; ++i) {
    uint32_t t1 = hh + (ROR(e, 6) ^ ROR(e, 11) ^ ROR(e, 25)) + ((e & f) ^ (~e & g)) + k_sha[i] + w[i];
    uint32_t t2 = (ROR(a, 2) ^ ROR(a, 13) ^ ROR(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    hh = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
  }
  h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
}

/* The state carries over from block to block and pass to pass, 256 blocks per pass. No padding or
   length block is added, so the result is a checksum for comparing runs and not a SHA-256 digest. */
uint32_t bench_sha256(uint32_t iterations) {
  fill(1);
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  for (uint32_t it = 0; it < iterations; ++it)
    for (uint32_t off = 0; off < BUF_SIZE; off += 64) sha256_block(h, g_buf + off);
  return h[0] ^ h[7];
}

/* ---- CRC32 (bitwise table-free and table versions mixed: table built once) ---- */
uint32_t bench_crc32(uint32_t iterations) {
  fill(2);
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    /* Eight shift steps per entry, with the low bit deciding the XOR. Index 128 shifts down to 1
       in seven steps, and the eighth makes entry 128 equal to 0xEDB88320. */
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  /* The register is set once, outside the loop, so the result is the CRC of the buffer repeated
     iterations times. */
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t it = 0; it < iterations; ++it)
    for (uint32_t i = 0; i < BUF_SIZE; ++i) crc = table[(crc ^ g_buf[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

/* ---- sort (heap sort, no recursion) ---- */
static void sift(uint32_t* a, uint32_t start, uint32_t end) {
  uint32_t root = start;
  while (2 * root + 1 <= end) {
    uint32_t child = 2 * root + 1, sw = root;
    if (a[sw] < a[child]) sw = child;
    if (child + 1 <= end && a[sw] < a[child + 1]) sw = child + 1;
    if (sw == root) return;
    uint32_t t = a[root]; a[root] = a[sw]; a[sw] = t;
    root = sw;
  }
}

uint32_t bench_sort(uint32_t iterations) {
  uint32_t sum = 0;
  for (uint32_t it = 0; it < iterations; ++it) {
    /* A new seed per pass gives each pass fresh unsorted input instead of the previous result. */
    uint32_t x = 12345 + it;
    for (uint32_t i = 0; i < 4096; ++i) {
      x = x * 1103515245u + 12345u;
      g_words[i] = x >> 8;
    }
    uint32_t n = 4096;
    /* Builds the heap from the last parent, index 2047, down to 0. The test before the decrement
       lets the unsigned counter reach 0 without wrapping. */
    for (uint32_t s = n / 2; s-- > 0;) sift(g_words, s, n - 1);
    /* Moves the maximum behind the shrinking heap, which leaves the array in ascending order. */
    for (uint32_t end = n - 1; end > 0; --end) {
      uint32_t t = g_words[0]; g_words[0] = g_words[end]; g_words[end] = t;
      sift(g_words, 0, end - 1);
    }
    /* Mixes the smallest, a middle and the largest element, so the sorted data affects the
       returned value. */
    sum += g_words[0] ^ g_words[2048] ^ g_words[4095];
  }
  return sum;
}

/* ---- XOR / AES-like byte loop: key schedule mixing, S-box substitution, rotate ---- */
uint32_t bench_xor(uint32_t iterations) {
  fill(3);
  uint8_t sbox[256];
  /* Multiplying by the odd number 7 modulo 256 makes this a permutation, so no two inputs share an
     output. */
  for (int i = 0; i < 256; ++i) sbox[i] = (uint8_t)(i * 7 + 3);
  uint8_t key[16];
  for (int i = 0; i < 16; ++i) key[i] = (uint8_t)(i * 29 + 1);
  uint32_t acc = 0;
  for (uint32_t it = 0; it < iterations; ++it) {
    for (uint32_t i = 0; i < BUF_SIZE; ++i) {
      uint8_t v = sbox[(uint8_t)(g_buf[i] ^ key[i & 15])];
      /* Rotates left by one bit; the cast drops the bit shifted past the byte. 0x81 becomes 0x03. */
      v = (uint8_t)((v << 1) | (v >> 7));
      /* Written back in place, so the next pass works on this pass's output and the passes cannot
         be collapsed into one. */
      g_buf[i] = v;
      acc += v;
    }
    /* Changes one key byte after each pass, making the next pass depend on the sum so far. */
    key[it & 15] ^= (uint8_t)acc;
  }
  return acc;
}

/* ---- a small JSON tokenizer: counts tokens of a generated document ---- */
static uint32_t make_json(uint8_t* out, uint32_t cap) {
  static const char piece[] = "{\"id\": 12345, \"name\": \"stream \\\"hd\\\"\", \"rate\": -1.5e3, \"tags\": [true, false, null]}, ";
  uint32_t n = 0;
  out[n++] = '[';
  while (n + sizeof(piece) + 2 < cap)
    for (uint32_t i = 0; i + 1 < sizeof(piece); ++i) out[n++] = (uint8_t)piece[i];
  out[n++] = '0';
  out[n++] = ']';
  return n;
}

/* Counts brackets, strings, numbers and words as tokens, and skips separators. Each record adds 14
   tokens, and the surrounding "[", "0" and "]" add 3 per pass. */
uint32_t bench_json(uint32_t iterations) {
  uint32_t len = make_json(g_buf, BUF_SIZE);
  uint32_t tokens = 0;
  for (uint32_t it = 0; it < iterations; ++it) {
    uint32_t i = 0;
    while (i < len) {
      uint8_t c = g_buf[i];
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == ',' || c == ':') {
        ++i;
      } else if (c == '{' || c == '}' || c == '[' || c == ']') {
        ++tokens; ++i;
      } else if (c == '"') {
        /* Steps over the opening quote, then jumps two bytes at a backslash so that an escaped
           quote does not end the string. */
        ++i;
        while (i < len && g_buf[i] != '"') i += (g_buf[i] == '\\') ? 2 : 1;
        ++i; ++tokens;
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        while (i < len && ((g_buf[i] >= '0' && g_buf[i] <= '9') || g_buf[i] == '-' || g_buf[i] == '+' ||
                           g_buf[i] == '.' || g_buf[i] == 'e' || g_buf[i] == 'E'))
          ++i;
        ++tokens;
      } else if (c >= 'a' && c <= 'z') {
        while (i < len && g_buf[i] >= 'a' && g_buf[i] <= 'z') ++i;
        ++tokens;
      } else {
        /* Skipping an unrecognised byte keeps the index moving, so the loop ends on any input. */
        ++i;
      }
    }
  }
  return tokens;
}

/* ---- i64 xorshift with a load and a store per step: 64-bit arithmetic the i32 paths do not cover ---- */
static uint64_t g_slots[1024];

uint32_t bench_xorshift64(uint32_t iterations) {
  uint64_t x = 0x9E3779B97F4A7C15ull;
  /* The slots are reset on each call, so repeated calls with the same count return the same
     checksum. */
  for (uint32_t i = 0; i < 1024; ++i) g_slots[i] = i;
  for (uint32_t it = 0; it < iterations; ++it) {
    for (uint32_t i = 0; i < 200000; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      /* The low ten bits pick one of the 1024 slots, so the index stays in range and the access
         order depends on the data. */
      uint32_t k = (uint32_t)(x & 1023);
      g_slots[k] = g_slots[k] + x;
    }
  }
  uint64_t sum = 0;
  for (uint32_t i = 0; i < 1024; ++i) sum ^= g_slots[i];
  /* Folds the upper half into the lower, so all 64 bits affect the 32-bit result. */
  return (uint32_t)(sum ^ (sum >> 32));
}

/* ---- recursive Fibonacci: call and return cost ---- */
static uint32_t fib(uint32_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

/* Alternates between fib(25) = 75025 and fib(26) = 121393, so the argument is not constant across
   the loop. Four iterations return 392836. */
uint32_t bench_fib(uint32_t iterations) {
  uint32_t acc = 0;
  for (uint32_t it = 0; it < iterations; ++it) acc += fib(25 + (it & 1));
  return acc;
}

#ifdef BENCH_ENTRY
/* Single zero-argument entry point for tools that can only run exports without arguments. */
uint32_t run(void) { return BENCH_ENTRY(BENCH_ITERATIONS); }
#endif
