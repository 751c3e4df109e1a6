// Hostile requests over both transports: each is answered, the process neither crashes nor
// hangs, and the message after it is answered as usual.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <vector>

#include "tests/e2e/conversation.h"
#include "tests/e2e/replies.h"

namespace {

// Sends malformed, huge and broken-off input to the runner over standard input and over a socket,
// and checks its replies and exit status. One suite pairs each prepared request with both
// transports and compares exact replies; the other takes just the transport and builds its streams
// inside the tests. Ordinary messages follow most of the hostile ones, so a framing error that
// swallows or splits input shows up in the next reply. Every test takes the exit status from
// finish().
const std::string HELLO = "{\"id\":1,\"hello\":1}";

// The refusal for a message that parses and has a usable id but arrives before any hello.
// Receiving it shows that the parser got through the whole text and found the id.
std::string not_initialized(int id) {
    return expected_error_reply(id, "Invalid message, should initialize first");
}

// {"id":<id>,"x":<nested>} with `depth` levels of arrays or of objects.
std::string nested_request(int id, size_t depth, bool objects) {
    std::string open = objects ? "{\"a\":" : "[";
    std::string close = objects ? "}" : "]";
    std::string nested;
    // Room for the opening and closing text of each level plus the innermost "1", so the string
    // need not grow while it is built.
    nested.reserve(depth * (open.size() + 1) + 1);
    for (size_t ix = 0; ix < depth; ix++) {
        nested += open;
    }
    // An empty array is a valid innermost value, but the innermost member needs one: depth 2 gives
    // [[]] or {"a":{"a":1}}.
    nested += objects ? "1" : "";
    for (size_t ix = 0; ix < depth; ix++) {
        nested += close;
    }
    return "{\"id\":" + std::to_string(id) + ",\"x\":" + nested + "}";
}

// A count of 2 with id 10 gives {"id":10,"m0":0,"m1":1}.
std::string many_members(int id, size_t count) {
    std::string text = "{\"id\":" + std::to_string(id);
    for (size_t ix = 0; ix < count; ix++) {
        text += ",\"m" + std::to_string(ix) + "\":" + std::to_string(ix);
    }
    return text + "}";
}

struct hostile_case {
    const char *name;
    std::string request;
    std::string reply;  // to the request, sent before any hello
};

// GoogleTest picks this overload up when it prints a parameter, so a failure shows the case name
// in place of the object's raw bytes.
void PrintTo(const hostile_case &c, std::ostream *os) {
    *os << c.name;
}

// The expected reply tells how far each request gets. Text that parses and has a usable id draws
// the refusal with that id, even with invalid UTF-8 in a string or name. A parse failure anywhere
// loses the id: 1e400 in "x" is past the double range, so id 8 is not reported back. An id of
// 200000 digits counts as missing too.
std::vector<hostile_case> hostile_cases() {
    const std::string long_digits(200000, '7');
    return {
        {"ArraysNested200000Deep", nested_request(2, 200000, false), not_initialized(2)},
        {"ObjectsNested200000Deep", nested_request(3, 200000, true), not_initialized(3)},
        {"UnbalancedNesting", "{\"id\":4,\"x\":" + std::string(100000, '[') + "}",
         MISSING_ID_REPLY},
        {"InvalidUtf8InAString", "{\"id\":5,\"s\":\"\xc0\x80\xed\xa0\x80\xff\xfe\x80\"}",
         not_initialized(5)},
        {"InvalidUtf8InAName", "{\"i\xff\":1,\"id\":6}", not_initialized(6)},
        {"IdWith200000Digits", "{\"id\":" + long_digits + ",\"hello\":1}", MISSING_ID_REPLY},
        {"FractionWith200000Digits", "{\"id\":7,\"x\":0." + long_digits + "}", not_initialized(7)},
        {"NumberPastTheDoubleRange", "{\"id\":8,\"x\":1e400}", MISSING_ID_REPLY},
        {"ExponentWith200000Digits", "{\"id\":9,\"x\":1e" + long_digits + "}", MISSING_ID_REPLY},
        {"HundredThousandMembers", many_members(10, 100000), not_initialized(10)},
        {"HundredThousandIdMembers",
         "{\"id\":11" +
             [] {
                 // Adds 100000 further "id" members holding strings. The expected reply carries
                 // 11, so the first member has to win over the later duplicates.
                 std::string more;
                 for (int ix = 0; ix < 100000; ix++) {
                     more += ",\"id\":\"x\"";
                 }
                 return more;
             }() +
             "}",
         not_initialized(11)},
    };
}

// The tuple order, transport first and case second, must match the order of the generators in
// Combine and the std::get indices below.
class HostileRequest : public testing::TestWithParam<std::tuple<transport, hostile_case>> {};

TEST_P(HostileRequest, IsAnsweredAndTheNextMessageToo) {
    conversation client(std::get<0>(GetParam()));
    ASSERT_TRUE(client.ready());
    const hostile_case &c = std::get<1>(GetParam());
    // The request and the hello go out together, so the runner must find the boundary itself. None
    // of the cases may initialize it, or this hello would be refused.
    ASSERT_TRUE(client.send(c.request + "\n" + HELLO));
    EXPECT_EQ(client.next_reply(), c.reply);
    EXPECT_EQ(client.next_reply(), expected_hello_reply(1));
    EXPECT_TRUE(exited_with(client.finish(), 0));
}

std::string transport_name(transport via) {
    return via == transport::stdin_pipe ? "Stdin" : "Socket";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileRequest,
    testing::Combine(testing::Values(transport::stdin_pipe, transport::unix_socket),
                     testing::ValuesIn(hostile_cases())),
    [](const testing::TestParamInfo<std::tuple<transport, hostile_case>> &info) {
        // Yields names such as StdinUnbalancedNesting. GoogleTest needs them unique and made of
        // letters, digits or underscores, which the case names must respect.
        return transport_name(std::get<0>(info.param)) + std::get<1>(info.param).name;
    });

class HostileStream : public testing::TestWithParam<transport> {};

// The byte at every position of a hello, and of a message after it. Each message draws one
// reply; none ends the process.
TEST_P(HostileStream, ByteFFOrNulAtEveryPosition) {
    conversation client(GetParam());
    ASSERT_TRUE(client.ready());
    // On standard input a NUL ends the input, so only the socket gets those.
    std::vector<char> bytes = {'\xff'};
    if (GetParam() == transport::unix_socket) {
        bytes.push_back('\0');
    }
    for (char byte : bytes) {
        // The bound is inclusive so that the byte is also tried behind the closing brace: the
        // hello has 18 characters, which makes 19 positions.
        for (size_t at = 0; at <= HELLO.size(); at++) {
            std::string request = HELLO;
            request.insert(at, 1, byte);
            // Inside the message the byte spoils it; outside it is discarded as noise. Either
            // way the hello and the message after it draw one reply each.
            ASSERT_TRUE(client.send(request + "{\"id\":42}"));
            // Just the count and the JSON form are checked, because the text of a reply depends on
            // the position and on whether an earlier round already initialized the runner.
            for (int ix = 0; ix < 2; ix++) {
                std::string reply = client.next_reply();
                ASSERT_FALSE(reply.empty()) << "byte at " << at;
                // With exceptions turned off, a reply that fails to parse becomes a discarded
                // value, for which is_object() is false.
                EXPECT_TRUE(nlohmann::json::parse(reply, nullptr, false).is_object()) << reply;
            }
        }
    }
    // A reply with id 43 shows that no surplus reply from the rounds above is still queued.
    ASSERT_TRUE(client.send("{\"id\":43}"));
    EXPECT_NE(client.next_reply().find("\"id\":43"), std::string::npos);
    EXPECT_TRUE(exited_with(client.finish(), 0));
}

TEST_P(HostileStream, NoiseBetweenMessagesIsDiscarded) {
    conversation client(GetParam());
    ASSERT_TRUE(client.ready());
    std::mt19937 rng(11);
    // The range starts at 1 because a NUL would end standard input.
    std::uniform_int_distribution<int> any_byte(1, 255);
    for (int id = 2; id < 12; id++) {
        std::string noise;
        while (noise.size() < 500) {
            char c = static_cast<char>(any_byte(rng));
            // Braces delimit messages, so one in the noise would open a message or upset the count
            // for the real one.
            if (c != '{' && c != '}') {
                noise += c;
            }
        }
        ASSERT_TRUE(client.send(noise + "{\"id\":" + std::to_string(id) + "}"));
        EXPECT_EQ(client.next_reply(), not_initialized(id));
    }
    EXPECT_TRUE(exited_with(client.finish(), 0));
}

TEST_P(HostileStream, MessageAtTheSizeLimitIsAnswered) {
    conversation client(GetParam());
    ASSERT_TRUE(client.ready());
    const std::string head = "{\"id\":2,\"pad\":\"";
    const std::string tail = "\"}";
    // One byte below the 10485760 named in the error message. Head and tail take 15 and 2 bytes,
    // which leaves 10485742 for the padding.
    const size_t longest = 10485759;
    ASSERT_TRUE(
        client.send(head + std::string(longest - head.size() - tail.size(), 'x') + tail + HELLO));
    EXPECT_EQ(client.next_reply(), not_initialized(2));
    EXPECT_EQ(client.next_reply(), expected_hello_reply(1));
    EXPECT_TRUE(exited_with(client.finish(), 0));
}

TEST_P(HostileStream, MessagePastTheSizeLimitEndsTheProcessWithStatusOne) {
    conversation client(GetParam());
    ASSERT_TRUE(client.ready());
    // The closing brace is left out, so the message can't complete before the limit is reached.
    // The result of send is not asserted, since the process may end while data is still being
    // written.
    client.send("{\"id\":2,\"pad\":\"" + std::string(10485760, 'x'));
    EXPECT_TRUE(exited_with(client.finish(), 1));
    EXPECT_NE(client.console().find("Invalid message, received more than 10485760 bytes"),
              std::string::npos);
}

TEST_P(HostileStream, ClientThatVanishesMidRequest) {
    conversation client(GetParam());
    ASSERT_TRUE(client.ready());
    // The second message stops inside its array. It draws no reply, and the end of the connection
    // still counts as a normal exit.
    ASSERT_TRUE(client.send(HELLO + "{\"id\":2,\"classify\":[1,2,"));
    EXPECT_EQ(client.next_reply(), expected_hello_reply(1));
    EXPECT_TRUE(exited_with(client.finish(), 0));
}

INSTANTIATE_TEST_SUITE_P(Transports, HostileStream,
                         testing::Values(transport::stdin_pipe, transport::unix_socket),
                         [](const testing::TestParamInfo<transport> &info) {
                             return transport_name(info.param);
                         });

}  // namespace
