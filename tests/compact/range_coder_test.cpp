// The arithmetic coder through its own decoder: random decisions under
// random and adapting probabilities, bits of even odds between them, and the
// stream's fit (read exactly, short, long).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "compact/range_coder.h"

namespace {

// One step of a coded stream: either a bit coded under the probability of its context, or a run of
// 1 to 16 even-odds bits that uses no context.
struct decision {
    int context;
    int bit;
    int even_count;  // > 0: an even-odds value of this many bits instead
    uint32_t even_value;
};

std::vector<decision> random_decisions(uint32_t seed, size_t count, int contexts) {
    std::mt19937 random(seed);
    std::vector<double> bias(static_cast<size_t>(contexts));
    // Each context gets its own chance of a 1 bit, so the adaptive probabilities have something
    // different to learn in each.
    for (double& b : bias) b = std::uniform_real_distribution<double>(0, 1)(random);
    std::vector<decision> decisions(count);
    for (decision& d : decisions) {
        d.context = int(random() % uint32_t(contexts));
        d.bit = std::uniform_real_distribution<double>(0, 1)(random) < bias[size_t(d.context)];
        d.even_count = random() % 10 == 0 ? int(1 + random() % 16) : 0;
        // The mask keeps the value within its bit count: 5 bits give at most 31, and a count of 0
        // gives 0.
        d.even_value = uint32_t(random()) & ((1u << d.even_count) - 1);
    }
    return decisions;
}

// The encoder and decode_mismatches must walk the decisions in the same order, from the same fresh
// probabilities and with the same last argument of 20, or their adaptive state drifts apart and
// later bits decode wrongly.
std::vector<uint8_t> encode(const std::vector<decision>& decisions, int contexts) {
    std::vector<uint8_t> out;
    range_encoder e;
    start_encoder(e, out);
    std::vector<adaptive_bit> p(size_t(contexts), fresh_bit);
    for (const decision& d : decisions) {
        // Room is reserved before every decision, as guard_decoder is called before every one on
        // the decoding side.
        reserve_encoder(e, 8);
        if (d.even_count) {
            encode_even_bits(e, d.even_value, d.even_count);
        } else {
            encode_bit(e, p[size_t(d.context)], d.bit, 20);
        }
    }
    // The output is complete only after this call, so it must come before the bytes are returned.
    finish_encoder(e);
    return out;
}

// Decodes and counts the decisions that differ.
size_t decode_mismatches(const std::vector<decision>& decisions, int contexts, const std::vector<uint8_t>& bytes,
                         stream_fit& fit) {
    range_decoder d;
    coded_input input;
    start_decoder(d, input, bytes.data(), bytes.size(), 16);
    std::vector<adaptive_bit> p(size_t(contexts), fresh_bit);
    size_t mismatches = 0;
    for (const decision& x : decisions) {
        guard_decoder(d, input);
        if (x.even_count) {
            mismatches += decode_even_bits(d, x.even_count) != x.even_value;
        } else {
            mismatches += decode_bit(d, p[size_t(x.context)], 20) != x.bit;
        }
    }
    // The fit is asked for after the last decision, when it is known how much of the input was
    // needed.
    fit = decoder_fit(d, input);
    return mismatches;
}

TEST(RangeCoder, RandomDecisionsComeBackAndTheStreamIsReadExactly) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        // Seeds 1 to 9 give streams of 1 to 9 decisions, where starting and finishing make up most
        // of the bytes; the others give 200000 to 800000.
        const size_t count = seed < 10 ? seed : 20000 * seed;
        // From 1 context (seed 7) to 55 (seed 13).
        const int contexts = int(1 + seed % 7 * 9);
        std::vector<decision> decisions = random_decisions(seed, count, contexts);
        std::vector<uint8_t> bytes = encode(decisions, contexts);
        stream_fit fit;
        EXPECT_EQ(decode_mismatches(decisions, contexts, bytes, fit), 0u) << "seed " << seed;
        EXPECT_EQ(fit, stream_exact) << "seed " << seed;
    }
}

TEST(RangeCoder, SkewedDecisionsCostLittle) {
    // 100000 bits that are 0 with probability 1/1000 cost about 100000 ×
    // H(0.001) = 1141 bits; the adaptive coder stays within 30% of that.
    std::vector<decision> decisions(100000);
    std::mt19937 random(7);
    for (decision& d : decisions) d = {0, random() % 1000 != 0 ? 1 : 0, 0, 0};
    std::vector<uint8_t> bytes = encode(decisions, 1);
    // In whole bytes the limit lets 187 through (1496 bits) and fails 188 (1504 bits).
    EXPECT_LT(bytes.size() * 8, 1500u);
}

TEST(RangeCoder, ShortAndLongStreamsAreReported) {
    std::vector<decision> decisions = random_decisions(3, 5000, 5);
    std::vector<uint8_t> bytes = encode(decisions, 5);
    stream_fit fit;
    std::vector<uint8_t> shorter(bytes.begin(), bytes.end() - 3);
    // The mismatch count is ignored in this test, since decisions decoded past the end of a stream
    // need not be right; only the reported fit matters.
    decode_mismatches(decisions, 5, shorter, fit);
    EXPECT_EQ(fit, stream_short);
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0x5A);
    longer.push_back(0x00);
    decode_mismatches(decisions, 5, longer, fit);
    EXPECT_EQ(fit, stream_long);
    stream_fit empty_fit;
    // An empty vector's data pointer may be null, so the decoder also has to start from no input
    // at all.
    decode_mismatches(decisions, 5, {}, empty_fit);
    EXPECT_EQ(empty_fit, stream_short);
}

}  // namespace
