// A few thousand mixed requests on one socket connection: the runner's resident memory stays
// flat once it is warm, and it exits cleanly (under the sanitizers: with no leak).
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/conversation.h"
#include "tests/e2e/replies.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Drives one runner through 4000 requests that cycle over eight kinds, and compares its resident
// memory after a warm-up with that at the end. Each request waits for its reply before the next is
// sent, so no backlog distorts the figures. A seeded generator supplies the samples. The flag set
// here tells whether AddressSanitizer is on, in which case the memory bound is not applied.
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in its own #if because a compiler without __has_feature could not parse
// the call, even behind defined() in the same expression.
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

// VmRSS of the process in KiB, or -1.
long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // stol skips the blanks after the colon and stops at the unit, so "VmRSS:   5120 kB"
            // gives 5120.
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

std::string window_text(std::mt19937 &rng, size_t count) {
    std::uniform_int_distribution<int> sample(-20000, 20000);
    std::string text;
    for (size_t ix = 0; ix < count; ix++) {
        text += (ix ? "," : "") + std::to_string(sample(rng));
    }
    return text;
}

// Request `n` of the mix, and whether it must succeed.
std::string mixed_request(int n, std::mt19937 &rng, const std::string &window, bool *succeeds) {
    const std::string id = std::to_string(n);
    *succeeds = false;
    // Kind 0 alone sends a full window and must succeed; the others are refused for their length,
    // their content or their syntax.
    switch (n % 8) {
        case 0:
            *succeeds = true;
            return "{\"id\":" + id + ",\"classify\":[" + window + "]}";
        case 1:
            // Between 1 and 300 samples, never the 16000 a window needs: n = 9 sends 10.
            return "{\"id\":" + id + ",\"classify\":[" + window_text(rng, 1 + n % 300) + "]}";
        case 2:
            return "{\"id\":" + id + ",\"classify\":[1,\"2\",3]}";
        case 3:
            return "{\"id\":" + id + ",\"x\":" + std::string(2000, '[') + std::string(2000, ']') +
                   "}";
        case 4:
            return "{\"id\":" + id + ",\"classify\":[1,2" + std::string(50, ',') + "}";
        case 5:
            // The bytes before the brace are noise to discard. The hello itself is refused because
            // the runner is already initialized.
            return "noise\xff\x01 {\"id\":" + id + ",\"s\":\"\xc0\xff\",\"hello\":1}";
        case 6:
            return "{\"id\":1e400}";
        default:
            return "{\"id\":" + id + ",\"classify\":{\"a\":" + std::string(1000, '7') + "}}";
    }
}

TEST(Soak, ResidentMemoryStaysFlatOverThousandsOfMixedRequests) {
    constexpr int REQUESTS = 4000;
    constexpr int WARM_UP = 400;
    constexpr long BOUND_KIB = 2048;

    conversation client(transport::unix_socket);
    ASSERT_TRUE(client.ready());
    ASSERT_TRUE(client.send("{\"id\":0,\"hello\":1}"));
    // Without this hello the full windows would be refused as well.
    ASSERT_EQ(client.next_reply(), expected_hello_reply(0));

    std::mt19937 rng(2024);
    const std::string window = window_text(rng, 16000);
    long warm_kib = -1;
    for (int n = 1; n <= REQUESTS; n++) {
        bool succeeds;
        ASSERT_TRUE(client.send(mixed_request(n, rng, window, &succeeds)));
        std::string reply = client.next_reply();
        ASSERT_FALSE(reply.empty()) << "request " << n;
        // Checked in both directions: a refused request that reports success fails the test too.
        EXPECT_EQ(reply.find("\"success\":true") != std::string::npos, succeeds) << reply;
        // Request 400 ends the fiftieth round of eight, so each kind has already made its first
        // allocations. A leak of 1 KiB per request would add about 3600 KiB over the rest and
        // break the 2048 KiB bound.
        if (n == WARM_UP) {
            warm_kib = resident_kib(client.runner_pid());
        }
    }
    long end_kib = resident_kib(client.runner_pid());
    // Rejects the -1 that stands for an unreadable figure, which would make the difference
    // meaningless.
    ASSERT_GT(warm_kib, 0);
    RecordProperty("rss_after_warm_up_kib", std::to_string(warm_kib));
    RecordProperty("rss_at_end_kib", std::to_string(end_kib));
    std::cout << "runner VmRSS after warm-up " << warm_kib << " KiB, after " << REQUESTS
              << " requests " << end_kib << " KiB\n";
    // The sanitizers' allocator keeps freed memory in quarantine; there the leak checker at
    // exit stands in for the bound.
    if (!SANITIZED) {
        EXPECT_LT(end_kib - warm_kib, BOUND_KIB);
    }
    EXPECT_TRUE(exited_with(client.finish(), 0));
}

}  // namespace
