// Dispatch, runner state and refusals of the protocol, called with parsed requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "classifier/vz_run_dsp.h"
#include "model-parameters/dsp_blocks.h"
#include "source/message_handler.h"
#include "source/runner_state.h"

namespace {

struct exchange {
    const char *name;  // the test's name; requests may be thousands of bytes long
    std::string request;
    std::string reply;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// exchange. Otherwise failing cases print as raw bytes.
void PrintTo(const exchange &e, std::ostream *os) {
    *os << e.name;
}

// The result becomes part of the test's name, so the names in one table must be unique and hold
// only letters, digits or underscores.
std::string exchange_name(const testing::TestParamInfo<exchange> &info) {
    return info.param.name;
}

// Replies are compared whole, so key order and the closing newline count. The error text goes in
// unescaped.
std::string error_reply(int id, const std::string &error) {
    return "{\"error\":\"" + error + "\",\"id\":" + std::to_string(id) + ",\"success\":false}\n";
}

const std::string MISSING_ID = "{\"error\":\"Missing 'id' field in message\",\"success\":false}\n";
const std::string HELLO = "{\"id\":1,\"hello\":1}";

// `count` numbers, the one at `string_at` (if any) written as a string.
std::string classify_request(size_t count, size_t string_at = SIZE_MAX) {
    std::string values;
    for (size_t ix = 0; ix < count; ix++) {
        values += ix ? "," : "";
        // SIZE_MAX can't equal ix, so the default writes no string. A count of 3 with string_at 1
        // gives [0,"1",2].
        values += ix == string_at ? "\"1\"" : std::to_string(ix % 7);
    }
    return "{\"id\":3,\"classify\":[" + values + "]}";
}

// The parse result isn't checked: after a syntax error the fresh document stays null and reaches
// the handler that way. The returned string ends at the first zero byte, so the handler must
// terminate its reply inside the buffer; a late end would show '#' characters.
std::string handle(const std::string &request, size_t buffer_size = 4096) {
    rapidjson::Document msg;
    msg.Parse(request.c_str());
    std::vector<char> buffer(buffer_size, '#');
    json_message_handler(msg, buffer.data(), buffer.size(), 0, 0);
    return buffer.data();
}

class MessageHandler : public testing::Test {
protected:
    // state outlives a single test, so it is put back to uninitialized whatever ran before.
    void SetUp() override { state = {false, 0}; }
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// base beside the one from MessageHandler.
class BeforeHello : public MessageHandler, public testing::WithParamInterface<exchange> {};

TEST_P(BeforeHello, RefusesAndStaysUninitialized) {
    EXPECT_EQ(handle(GetParam().request), GetParam().reply);
    EXPECT_FALSE(state.initialized);
}

// Ids must be 32-bit integers: 2147483648 is one too large, while -2147483648 is accepted and
// echoed. 1.0 and 1e0 parse as doubles, so they fail as ids, and a hello of 1.0 counts as no
// hello, hence the demand to initialize first. The version error needs an integer hello other than
// 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, BeforeHello,
    testing::Values(exchange{"Unparsable", "{\"id\":1,\"hello\":1", MISSING_ID},
                    exchange{"NotAnObject", "[1]", MISSING_ID},
                    exchange{"IdAsString", "{\"id\":\"1\",\"hello\":1}", MISSING_ID},
                    exchange{"IdAsFraction", "{\"id\":1.0,\"hello\":1}", MISSING_ID},
                    exchange{"IdInExponentForm", "{\"id\":1e0,\"hello\":1}", MISSING_ID},
                    exchange{"IdPastInt32", "{\"id\":2147483648,\"hello\":1}", MISSING_ID},
                    exchange{"IdMisspelt", "{\"Id\":1,\"hello\":1}", MISSING_ID},
                    exchange{"ClassifyFirst", "{\"id\":-2147483648,\"classify\":[]}",
                             error_reply(-2147483648, "Invalid message, should initialize first")},
                    exchange{"HelloAsString", "{\"id\":2,\"hello\":\"1\"}",
                             error_reply(2, "Invalid message, should initialize first")},
                    exchange{"HelloAsFraction", "{\"id\":2,\"hello\":1.0}",
                             error_reply(2, "Invalid message, should initialize first")},
                    exchange{"HelloVersion2", "{\"id\":2,\"hello\":2}",
                             error_reply(2, "Invalid 'version', only 1 supported")},
                    exchange{"HelloVersion0WithClassify", "{\"id\":2,\"hello\":0,\"classify\":[]}",
                             error_reply(2, "Invalid 'version', only 1 supported")}),
    exchange_name);

class AfterHello : public MessageHandler, public testing::WithParamInterface<exchange> {};

TEST_P(AfterHello, Refuses) {
    handle(HELLO);
    ASSERT_TRUE(state.initialized);
    EXPECT_EQ(handle(GetParam().request), GetParam().reply);
    EXPECT_TRUE(state.initialized);
}

// Once initialized, a hello is refused whatever its version and even beside a classify. A classify
// that isn't an array ends in the general failure. The string at index 15999 shows that the scan
// reaches the last element, and 15999 and 16001 values pin the length from both sides.
INSTANTIATE_TEST_SUITE_P(
    Cases, AfterHello,
    testing::Values(
        exchange{"SecondHello", HELLO,
                 error_reply(1, "Invalid message 'hello', already initialized")},
        exchange{"SecondHelloVersion2", "{\"id\":2,\"hello\":2}",
                 error_reply(2, "Invalid message 'hello', already initialized")},
        exchange{"HelloWithClassify", "{\"id\":2,\"hello\":1,\"classify\":[1]}",
                 error_reply(2, "Invalid message 'hello', already initialized")},
        exchange{"OnlyId", "{\"id\":2}", error_reply(2, "Failed to handle message")},
        exchange{"ClassifyObject", "{\"id\":2,\"classify\":{}}",
                 error_reply(2, "Failed to handle message")},
        exchange{"ClassifyNumber", "{\"id\":2,\"classify\":5}",
                 error_reply(2, "Failed to handle message")},
        exchange{
            "ClassifyEmpty", "{\"id\":2,\"classify\":[]}",
            error_reply(2, "Invalid number of features in 'classify', expected 16000 but got 0")},
        exchange{"NestedArrayElement", "{\"id\":2,\"classify\":[1,[2]]}",
                 error_reply(2, "Failed to parse classify array, should contain all numbers")},
        exchange{"ObjectElement", "{\"id\":2,\"classify\":[{}]}",
                 error_reply(2, "Failed to parse classify array, should contain all numbers")},
        exchange{"BooleanElement", "{\"id\":2,\"classify\":[true]}",
                 error_reply(2, "Failed to parse classify array, should contain all numbers")},
        // Element types are examined before the length.
        exchange{"StringInShortArray", classify_request(3, 1),
                 error_reply(3, "Failed to parse classify array, should contain all numbers")},
        exchange{"StringInFullArray", classify_request(16000, 15999),
                 error_reply(3, "Failed to parse classify array, should contain all numbers")},
        exchange{"OneValueShort", classify_request(15999),
                 error_reply(3,
                             "Invalid number of features in 'classify', expected 16000 but got "
                             "15999")},
        exchange{"OneValueLong", classify_request(16001),
                 error_reply(3,
                             "Invalid number of features in 'classify', expected 16000 but got "
                             "16001")}),
    exchange_name);

TEST_F(MessageHandler, HelloIsRecordedOnlyWithVersionOne) {
    handle("{\"id\":1,\"hello\":2}");
    EXPECT_FALSE(state.initialized);
    // RapidJSON keeps both hello members and a lookup finds the first, so this is version 1. rfind
    // at position 0 tests for a prefix only.
    std::string reply = handle("{\"id\":1,\"hello\":1,\"hello\":2}");
    EXPECT_EQ(reply.rfind("{\"id\":1,\"model_parameters\":{", 0), 0u) << reply;
    EXPECT_TRUE(state.initialized);
    EXPECT_EQ(state.version, 1);
}

// Were the second id used, the reply would be the missing-id error. Version 2 draws a short
// refusal that shows the id taken.
TEST_F(MessageHandler, FirstOccurrenceOfAMemberCounts) {
    EXPECT_EQ(handle("{\"id\":4,\"id\":\"x\",\"hello\":2}"),
              error_reply(4, "Invalid 'version', only 1 supported"));
}

// One of the 20 bytes goes to the terminator, which leaves the 19 characters {"error":"Invalid m
// and no closing newline.
TEST_F(MessageHandler, ReplyIsCutToTheBufferSize) {
    EXPECT_EQ(handle("{\"id\":7}", 20),
              error_reply(7, "Invalid message, should initialize first").substr(0, 19));
}

TEST_F(MessageHandler, HelloReportsTheImageChannelsOfAnImageFirstBlock) {
    // The block table is global, so this entry is put back at the end. The checks in between are
    // non-fatal, so a failure still reaches that line.
    const vz_model_dsp_t saved = vz_dsp_blocks[0];
    // The names differ only in the case of the first letter: the capital gives 1 channel, the
    // small letter gives 3.
    vz_dsp_config_image_t grey = {1, 1, "Grayscale"};
    vz_dsp_config_image_t colour = {1, 1, "grayscale"};
    vz_dsp_blocks[0].extract_fn = extract_image_features;
    for (auto [config, expected] : {std::pair{&grey, 1}, std::pair{&colour, 3}}) {
        // A second hello would be refused, so the runner is reset for each configuration.
        state = {false, 0};
        vz_dsp_blocks[0].config = config;
        EXPECT_NE(handle(HELLO).find("\"image_channel_count\":" + std::to_string(expected) + ","),
                  std::string::npos);
    }
    // config points at a local here, which must not stay in the table past this scope.
    vz_dsp_blocks[0] = saved;
}

}  // namespace
