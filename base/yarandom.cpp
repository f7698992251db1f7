// The process-wide lagged-Fibonacci generator. The start table is fixed at
// build time; since every run seeds from the clock and the process id, its
// words only matter for reproducing a sequence from an explicit seed.
#include "base/yarandom.h"

#include <sys/time.h>
#include <unistd.h>

namespace {

// constexpr here so that the state below can be constant-initialised from
// it (an extern const is not usable in a constant expression everywhere).
constexpr std::array<uint32_t, YA_RANDOM_WORDS> START_TABLE = {
    3951096678u, 1141277249u, 2480103125u, 299028603u,  685796310u,
    163591970u,  1642142777u, 1969627535u, 2448536713u, 2057410668u,
    1778842393u, 4209529613u, 1522824681u, 3511399854u, 4191748970u,
    4177929625u, 581671521u,  2620232394u, 1256403702u, 2714733837u,
    458270489u,  3847596472u, 1206803835u, 1426324444u, 2443649062u,
    3964195166u, 1902628579u, 1027203701u, 219804539u,  2494380650u,
    944588125u,  1502507223u, 2768197393u, 2361212310u, 1824976444u,
    3691148778u, 2638411081u, 877332781u,  2116528422u, 4266059524u,
    4261778105u, 2017840608u, 1775169985u, 1484457605u, 697098252u,
    3114092061u, 3210912116u, 2875548222u, 2222209656u, 4055758912u,
    2276438763u, 771749713u,  1723487697u, 2376080334u, 2853322430u,
};

} // namespace

const std::array<uint32_t, YA_RANDOM_WORDS> YA_RANDOM_TABLE = START_TABLE;

namespace {

constexpr YaRandomState initial_state() {
  YaRandomState s{};
  for (int n = 0; n < YA_RANDOM_WORDS; n++)
    s.x[n] = START_TABLE[n];
  return s;
}

constexpr uint32_t rotl(uint32_t v, int n) {
  return (v << n) | (v >> (32 - n));
}

} // namespace

// Constant-initialised, so it holds the table before any constructor runs.
constinit YaRandomState ya_state = initial_state();

uint32_t ya_random() {
  uint32_t v = ya_state.x[ya_state.i] + ya_state.x[ya_state.j];
  ya_state.x[ya_state.i] = v;
  if (++ya_state.i == YA_RANDOM_WORDS)
    ya_state.i = 0;
  if (++ya_state.j == YA_RANDOM_WORDS)
    ya_state.j = 0;
  return v;
}

uint32_t ya_seed_from(uint32_t seconds, uint32_t microseconds, uint32_t pid) {
  uint32_t a = rotl(1001u * microseconds + rotl(999u * seconds, 11), 7);
  return rotl(1003u * pid + a, 13);
}

void ya_rand_init(uint32_t seed) {
  if (seed == 0) {
    timeval tv;
    gettimeofday(&tv, nullptr);
    seed = ya_seed_from(static_cast<uint32_t>(tv.tv_sec),
                        static_cast<uint32_t>(tv.tv_usec),
                        static_cast<uint32_t>(getpid()));
  }
  uint32_t *x = ya_state.x;
  x[0] += seed;
  uint32_t prev = x[0];
  uint32_t k = seed;
  for (int n = 1; n < YA_RANDOM_WORDS; n++) {
    k = rotl(1001u * prev + rotl(999u * k, 9), 15);
    x[n] += k;
    prev = x[n];
  }
  ya_state.i = static_cast<int>(x[0] % YA_RANDOM_WORDS);
  ya_state.j = (ya_state.i + YA_RANDOM_LAG) % YA_RANDOM_WORDS;
}
