// The production coefficient against the literal one, bit for bit, over
// random and degenerate parameter sets, thread counts and block sizes.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/ThreadTeam.h"
#include "model/Kive.h"
#include "model/KiveKernel.h"
#include "model/KivePow.h"

namespace zelvor {
namespace {

float Bits(uint32_t u) { return std::bit_cast<float>(u); }

// NaNs of both signs and with a payload, so that a changed operand order
// shows up as different bits.
const float kOdd[] = {Bits(0x7FC00000u), Bits(0xFFC00000u), Bits(0x7FC12345u),
                      std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()};

std::string Describe(const EmissionParams& p, float Ep) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "W=%a Eo=%a Ef=%a phase=%a n=%d Ep=%a", static_cast<double>(p.m_W),
                static_cast<double>(p.m_Eo), static_cast<double>(p.m_Ef),
                static_cast<double>(p.m_phase), p.m_iterations, static_cast<double>(Ep));
  return buf;
}

const char* PathName(KernelPath p) {
  return p == KernelPath::Plain ? "plain" : p == KernelPath::Fma ? "fma" : "avx2";
}

// Every energy through KiveBatch with these options, on every path this
// machine offers, equals the literal value.
void ExpectSameBits(const EmissionParams& p, const std::vector<float>& energies,
                    const KiveBatchOptions& options) {
  std::vector<uint32_t> want(energies.size());
  for (size_t k = 0; k < energies.size(); ++k) {
    want[k] = std::bit_cast<uint32_t>(KiveReference(p, energies[k]));
  }
  const KernelPath before = ActiveKernelPath();
  for (int path = 0; path <= static_cast<int>(BestKernelPath()); ++path) {
    SetKernelPath(static_cast<KernelPath>(path));
    std::vector<float> K(energies.size(), 0.0f);
    const bool finished = KiveBatch(p, energies.data(), K.data(), K.size(), options);
    SetKernelPath(before);
    ASSERT_TRUE(finished);
    for (size_t k = 0; k < energies.size(); ++k) {
      ASSERT_EQ(std::bit_cast<uint32_t>(K[k]), want[k])
          << Describe(p, energies[k]) << " threads=" << options.threads
          << " block=" << options.blockNodes << (options.team ? " kept team" : "")
          << " path=" << PathName(static_cast<KernelPath>(path));
    }
  }
}

// Own mapping of the generator's bits, the same with every standard library.
class Random {
 public:
  explicit Random(uint32_t seed) : gen_(seed) {}
  float Uniform(float lo, float hi) {
    const float u = static_cast<float>(gen_() >> 8) * 0x1p-24f;
    return lo + (hi - lo) * u;
  }
  int Below(int n) { return static_cast<int>(gen_() % static_cast<uint32_t>(n)); }
  bool Chance(int percent) { return Below(100) < percent; }
  float Odd() { return kOdd[Below(5)]; }

 private:
  std::mt19937 gen_;
};

// A node of the integration, so that E - Ef is zero there.
float NodeValue(const EmissionParams& p, int k) {
  const float dE = static_cast<float>((static_cast<double>(p.m_Eo) - p.m_W) / p.m_iterations);
  float E = p.m_W;
  for (int i = 0; i < k; ++i) E = static_cast<float>(static_cast<double>(E) + dE);
  return E;
}

EmissionParams RandomParams(Random& r) {
  EmissionParams p;
  const int nKinds[] = {-5, 0, 1, 2, 3, 4};
  p.m_iterations = r.Chance(65)   ? 1 + r.Below(120)
                   : r.Chance(85) ? nKinds[r.Below(6)]
                                  : 600 + r.Below(900);
  p.m_W = r.Uniform(0.5f, 30.0f);
  if (r.Chance(4)) p.m_W = r.Chance(50) ? r.Odd() : -r.Uniform(0.0f, 5.0f);
  const int eo = r.Below(100);
  p.m_Eo = eo < 70   ? p.m_W + r.Uniform(0.0f, 150.0f)
           : eo < 80 ? p.m_W
           : eo < 92 ? r.Uniform(0.0f, p.m_W)
                     : r.Odd();
  const int ef = r.Below(100);
  if (ef < 60) {
    p.m_Ef = r.Uniform(0.5f, 20.0f);
  } else if (ef < 75 && p.m_iterations >= 1) {
    p.m_Ef = NodeValue(p, r.Below(p.m_iterations + 1));
  } else if (ef < 87) {
    p.m_Ef = r.Chance(50) ? 0.0f : -r.Uniform(0.0f, 10.0f);
  } else if (ef < 93) {
    p.m_Ef = p.m_W;
  } else {
    p.m_Ef = r.Odd();
  }
  const float phases[] = {0.0f, 180.0f, 90.0f, -180.0f, 360.0f};
  const int ph = r.Below(100);
  p.m_phase = ph < 75 ? r.Uniform(-360.0f, 360.0f) : ph < 94 ? phases[r.Below(5)] : r.Odd();
  return p;
}

std::vector<float> RandomEnergies(Random& r) {
  std::vector<float> energies(1 + static_cast<size_t>(r.Below(7)));
  for (float& Ep : energies) {
    const int kind = r.Below(100);
    const float fixed[] = {0.0f, -100.0f, 1e-30f, 3e38f};
    Ep = kind < 80 ? r.Uniform(1.0f, 5000.0f) : kind < 92 ? fixed[r.Below(4)] : r.Odd();
  }
  return energies;
}

TEST(KiveBatch, RandomParameterSetsGiveTheLiteralBits) {
  Random r(20261221u);
  const unsigned threads[] = {1, 2, 3, 8};
  const int64_t blocks[] = {0, 0, 1, 2, 7, 32};
  // Every other set runs on one team the caller keeps, of another size than
  // asked: nothing of one batch may reach the next.
  ThreadTeam kept(5);
  for (int set = 0; set < 1500; ++set) {
    const EmissionParams p = RandomParams(r);
    const std::vector<float> energies = RandomEnergies(r);
    KiveBatchOptions options;
    options.threads = threads[r.Below(4)];
    options.blockNodes = blocks[r.Below(6)];
    if (set % 2) options.team = &kept;
    ExpectSameBits(p, energies, options);
    if (HasFatalFailure()) return;
  }
}

// One-thread calls from many threads at once, as a fit's parallel starts
// make them, beside calls that start teams of their own: no call shares
// anything with another (a team handed between them would mix batches).
TEST(KiveBatch, CallsFromManyThreadsAtOnceGiveTheLiteralBits) {
  constexpr size_t kCallers = 6, kSets = 240;
  Random r(20261222u);
  std::vector<EmissionParams> params;
  std::vector<std::vector<float>> energies;
  std::vector<std::vector<uint32_t>> want;
  for (size_t i = 0; i < kSets; ++i) {
    params.push_back(RandomParams(r));
    energies.push_back(RandomEnergies(r));
    want.emplace_back();
    for (float Ep : energies.back()) {
      want.back().push_back(std::bit_cast<uint32_t>(KiveReference(params.back(), Ep)));
    }
  }
  std::atomic<size_t> wrong{0};
  RunInParts(kCallers, [&](size_t caller) {
    for (size_t i = caller; i < kSets; i += kCallers) {
      KiveBatchOptions options;
      options.threads = caller % 3 == 2 ? 3 : 1;
      std::vector<float> K(energies[i].size());
      if (!KiveBatch(params[i], energies[i].data(), K.data(), K.size(), options)) ++wrong;
      for (size_t k = 0; k < K.size(); ++k) wrong += std::bit_cast<uint32_t>(K[k]) != want[i][k];
    }
  });
  EXPECT_EQ(wrong.load(), 0u);
}

TEST(KiveBatch, OddValueInEachInputGivesTheLiteralBits) {
  const std::vector<float> energies = {100.0f, 1000.0f, 0.0f, -5.0f};
  float EmissionParams::*fields[] = {&EmissionParams::m_W, &EmissionParams::m_Eo,
                                     &EmissionParams::m_Ef, &EmissionParams::m_phase};
  for (float odd : kOdd) {
    for (auto field : fields) {
      EmissionParams p;
      p.m_iterations = 20;
      p.*field = odd;
      ExpectSameBits(p, energies, KiveBatchOptions{});
      ExpectSameBits(p, energies, KiveBatchOptions{3, nullptr, nullptr, nullptr, 4});
    }
    EmissionParams p;
    p.m_iterations = 20;
    ExpectSameBits(p, {odd, 500.0f, odd}, KiveBatchOptions{2, nullptr, nullptr, nullptr, 0});
    // Two different NaNs meeting: which one survives depends on operand order.
    p.m_Ef = kOdd[2];
    ExpectSameBits(p, {odd}, KiveBatchOptions{});
  }
}

struct DegenerateCase {
  const char* name;
  void (*edit)(EmissionParams&);
};

TEST(KiveBatch, DegenerateParameterSetsGiveTheLiteralBits) {
  const DegenerateCase cases[] = {
      {"defaults", [](EmissionParams&) {}},
      {"negative n", [](EmissionParams& p) { p.m_iterations = -5; }},
      {"n = 0", [](EmissionParams& p) { p.m_iterations = 0; }},
      {"n = 1", [](EmissionParams& p) { p.m_iterations = 1; }},
      {"n = 2", [](EmissionParams& p) { p.m_iterations = 2; }},
      {"n = 3", [](EmissionParams& p) { p.m_iterations = 3; }},
      {"Eo = W", [](EmissionParams& p) { p.m_Eo = p.m_W; }},
      {"Eo < W", [](EmissionParams& p) { p.m_Eo = 11.0f; }},
      {"Eo far below W", [](EmissionParams& p) { p.m_Eo = -40.0f; }},
      {"phase 0", [](EmissionParams& p) { p.m_phase = 0; }},
      {"phase 180", [](EmissionParams& p) { p.m_phase = 180; }},
      {"Eo = 7Ef/5", [](EmissionParams& p) { p.m_Eo = 7.0f * p.m_Ef / 5.0f; }},
      {"Ef on the first node", [](EmissionParams& p) { p.m_Ef = p.m_W; }},
      {"Ef on node 37", [](EmissionParams& p) { p.m_Ef = NodeValue(p, 37); }},
      {"Ef on the last node", [](EmissionParams& p) { p.m_Ef = NodeValue(p, p.m_iterations); }},
      {"Ef = 0", [](EmissionParams& p) { p.m_Ef = 0; }},
      {"Ef < 0", [](EmissionParams& p) { p.m_Ef = -3; }},
      {"W = 0", [](EmissionParams& p) { p.m_W = 0; }},
      {"W < 0", [](EmissionParams& p) { p.m_W = -2; }},
      {"huge values",
       [](EmissionParams& p) {
         p.m_Eo = 3e38f;
         p.m_Ef = 1e30f;
       }},
  };
  const std::vector<float> energies = {100.0f, 1000.0f, 0.0f, -1000.0f, 1e-38f};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmissionParams p;
    c.edit(p);
    ExpectSameBits(p, energies, KiveBatchOptions{});
    ExpectSameBits(p, energies, KiveBatchOptions{4, nullptr, nullptr, nullptr, 16});
    EXPECT_EQ(std::bit_cast<uint32_t>(Kive(p, 1000.0f)),
              std::bit_cast<uint32_t>(KiveReference(p, 1000.0f)));
  }
}

// The work is cut into blocks of nodes, and within them into slices; the
// sums must run across every cut as if there were none, including the
// half-weight last node falling first, last or alone in a block.
TEST(KiveBatch, BlockBoundariesDoNotChangeTheSums) {
  const std::vector<float> few = {300.0f, 1700.0f};
  std::vector<float> many;
  for (int k = 0; k < 13; ++k) many.push_back(100.0f + 150.0f * static_cast<float>(k));
  struct Shape {
    int64_t block;
    std::vector<int32_t> n;
  };
  const Shape shapes[] = {
      {64, {62, 63, 64, 65, 127, 128, 129}},
      {512, {510, 511, 512, 513, 1023, 1024}},
      {1000, {998, 999, 1000, 1001, 2999}},
  };
  for (const Shape& s : shapes) {
    for (int32_t n : s.n) {
      EmissionParams p;
      p.m_iterations = n;
      SCOPED_TRACE("n = " + std::to_string(n) + ", block = " + std::to_string(s.block));
      ExpectSameBits(p, few, KiveBatchOptions{1, nullptr, nullptr, nullptr, s.block});
      ExpectSameBits(p, few, KiveBatchOptions{3, nullptr, nullptr, nullptr, s.block});
      ExpectSameBits(p, many, KiveBatchOptions{2, nullptr, nullptr, nullptr, s.block});
    }
  }
}

TEST(KiveBatch, FullSizeBlockBoundary) {
  for (int32_t n :
       {static_cast<int32_t>(kMaxBlockNodes) - 1, static_cast<int32_t>(kMaxBlockNodes)}) {
    EmissionParams p;
    p.m_iterations = n;
    SCOPED_TRACE("n = " + std::to_string(n));
    ExpectSameBits(p, {1000.0f}, KiveBatchOptions{});
    // Two energies on three threads: the nodes are split among the threads.
    ExpectSameBits(p, {100.0f, 2000.0f}, KiveBatchOptions{3, nullptr, nullptr, nullptr, 0});
  }
}

// Few energies on many threads, over several default blocks: each chunk of
// energies is summed slice after slice by whichever thread comes to it, and
// its stored slices wait in a ring that comes round several times. One
// energy that is NaN from the first node leaves its chunk's rest skipped
// while the others are summed to the end.
TEST(KiveBatch, SplitWorkOverManyBlocksGivesTheLiteralBits) {
  EmissionParams p;
  p.m_iterations = 70001;  // 4 whole default blocks and a part; 137 slices
  const std::vector<float> energies = {150.0f, 400.0f, 800.0f, 1200.0f, 1600.0f,
                                       2000.0f, 2400.0f, 2800.0f, 3200.0f};
  for (unsigned threads : {4u, 15u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    ExpectSameBits(p, energies, KiveBatchOptions{threads, nullptr, nullptr, nullptr, 0});
    ExpectSameBits(p, {500.0f, kOdd[2], 900.0f, 1300.0f, kOdd[1]},
                   KiveBatchOptions{threads, nullptr, nullptr, nullptr, 0});
  }
}

TEST(KiveBatch, ProgressCountsEveryEnergyOnce) {
  EmissionParams p;
  p.m_iterations = -1;  // no nodes at all: no work, still every energy done
  {
    const float Ep[3] = {1, 2, 3};
    float K[3];
    std::atomic<int32_t> done{0};
    std::atomic<int32_t> permille{0};
    ASSERT_TRUE(KiveBatch(p, Ep, K, 3, KiveBatchOptions{2, nullptr, &done, &permille, 0}));
    EXPECT_EQ(done.load(), 3);
    EXPECT_EQ(permille.load(), 1000);
  }
  p.m_iterations = 300;
  std::vector<float> energies(700, 0.0f);
  for (size_t k = 0; k < energies.size(); ++k) energies[k] = 50.0f + static_cast<float>(k);
  std::vector<float> K(energies.size());
  for (unsigned threads : {1u, 3u}) {
    std::atomic<int32_t> done{0};
    std::atomic<int32_t> permille{0};
    KiveBatchOptions options;
    options.threads = threads;
    options.done = &done;
    options.permille = &permille;
    ASSERT_TRUE(KiveBatch(p, energies.data(), K.data(), K.size(), options));
    EXPECT_EQ(done.load(), 700);
    EXPECT_EQ(permille.load(), 1000);
    EXPECT_EQ(std::bit_cast<uint32_t>(K[699]),
              std::bit_cast<uint32_t>(KiveReference(p, energies[699])));
  }
}

TEST(NodeWalk, CountCoversTheWholeIntRange) {
  EXPECT_EQ(NodeCount(-5), 0);
  EXPECT_EQ(NodeCount(-1), 0);
  EXPECT_EQ(NodeCount(0), 1);
  EXPECT_EQ(NodeCount(100), 101);
  EXPECT_EQ(NodeCount(std::numeric_limits<int32_t>::max()), int64_t{1} << 31);
}

TEST(NodeWalk, NodesAreRepeatedFloatSums) {
  // The defaults: the 101st node lands just above Eo, not on it.
  const float dE = static_cast<float>((100.0 - static_cast<double>(12.04f)) / 100);
  EXPECT_EQ(static_cast<double>(dE), 0.8795999884605408);
  std::vector<double> nodes(101);
  const float after = WalkNodes(12.04f, dE, nodes.data(), nodes.size());
  EXPECT_EQ(nodes[0], static_cast<double>(12.04f));
  EXPECT_EQ(nodes[100], 100.00004577636719);
  float E = 12.04f;
  for (double node : nodes) {
    EXPECT_EQ(node, static_cast<double>(E));
    E = static_cast<float>(static_cast<double>(E) + dE);
  }
  EXPECT_EQ(after, E);
  // A walk in two pieces continues where the first stopped.
  std::vector<double> a(37), b(64);
  const float mid = WalkNodes(12.04f, dE, a.data(), a.size());
  WalkNodes(mid, dE, b.data(), b.size());
  EXPECT_EQ(b[63], nodes[100]);
}

}  // namespace
}  // namespace zelvor
