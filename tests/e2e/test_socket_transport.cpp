// The runner on a UNIX socket: set-up, replies with their NUL, chunking and disconnects.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "tests/e2e/replies.h"
#include "tests/e2e/runner_process.h"

namespace {

// Runs the runner on a socket path of its own and talks to it as a client. The fixture starts the
// process, follows its console lines up to the connection and removes the socket file after each
// test. The tests then cover how replies are framed, how messages may be joined or split across
// writes, and how a disconnect or an over-long message ends the process. A separate suite covers
// paths refused during set-up, where the whole output is compared.
const std::string HELLO = "{\"id\":1,\"hello\":1}";

std::string socket_banner(const std::string &path) {
    return "Vezra Linux flurn runner - listening for JSON messages on socket '" + path + "'\n";
}

bool is_socket(const std::string &path) {
    struct stat st;
    // lstat does not follow links, so a symbolic link to a socket does not count, and neither does
    // a missing path.
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

class SocketTransport : public testing::Test {
protected:
    std::string path = unique_socket_path();
    std::unique_ptr<runner_process> runner;
    socket_client client;

    // The runner leaves its socket file behind when it exits, so the fixture has to remove it.
    void TearDown() override { unlink(path.c_str()); }

    // Starts the runner and connects once it waits for a connection.
    void start_and_connect() {
        // Replaces any earlier runner, which lets a test call this twice on the same path.
        runner = std::make_unique<runner_process>(std::vector<std::string>{path});
        std::string line;
        ASSERT_TRUE(runner->read_line(&line));
        ASSERT_EQ(line, socket_banner(path));
        // This line has to be read before connecting; a client that came sooner could find no
        // socket at the path yet.
        ASSERT_TRUE(runner->read_line(&line));
        ASSERT_EQ(line, "Waiting for connection on " + path + "...\n");
        ASSERT_TRUE(client.connect_to(path));
        ASSERT_TRUE(runner->read_line(&line));
        ASSERT_EQ(line, "Connected\n");
    }

    std::string next_reply() {
        std::string reply;
        // EXPECT rather than ASSERT, because fatal assertions can't be used in a function that
        // returns a value.
        EXPECT_TRUE(client.read_reply(&reply));
        return reply;
    }

    // Disconnects and returns the runner's exit status.
    int disconnect() {
        // The runner ends when its client leaves, so waiting before closing could block for good.
        client.close_connection();
        return runner->wait_exit();
    }
};

TEST_F(SocketTransport, HelloReplyEndsInLineEndThenNul) {
    start_and_connect();
    ASSERT_TRUE(client.send_all(HELLO));
    EXPECT_EQ(next_reply(), expected_hello_reply(1));
    // No bytes may be left over behind the NUL that ends the reply.
    EXPECT_TRUE(client.received.empty());
}

TEST_F(SocketTransport, TwoRequestsInOneWriteDrawTwoRepliesInOrder) {
    start_and_connect();
    ASSERT_TRUE(client.send_all(HELLO + "\n{\"id\":2,\"hello\":1}"));
    EXPECT_EQ(next_reply(), expected_hello_reply(1));
    EXPECT_EQ(next_reply(),
              expected_error_reply(2, "Invalid message 'hello', already initialized"));
}

TEST_F(SocketTransport, RequestSplitOverManyWritesIsAnsweredOnce) {
    start_and_connect();
    for (char c : HELLO) {
        ASSERT_TRUE(client.send_all(std::string(1, c)));
    }
    // The reply to id 2 must come directly after the one hello reply, which proves that the
    // single-byte writes were not answered piecemeal.
    ASSERT_TRUE(client.send_all("{\"id\":2}"));
    EXPECT_EQ(next_reply(), expected_hello_reply(1));
    EXPECT_EQ(next_reply(), expected_error_reply(2, "Failed to handle message"));
}

TEST_F(SocketTransport, NulInsideAMessageEndsTheParsedText) {
    start_and_connect();
    // The parser sees just {"id":1, and finds no id, but the brace count runs on past the NUL, so
    // the hello behind it is still a message of its own. The NUL is built with a count because a
    // plain literal would end there.
    ASSERT_TRUE(client.send_all("{\"id\":1," + std::string(1, '\0') + "\"hello\":1}" + HELLO));
    EXPECT_EQ(next_reply(), MISSING_ID_REPLY);
    EXPECT_EQ(next_reply(), expected_hello_reply(1));
}

TEST_F(SocketTransport, DisconnectEndsTheProcessAndANewRunRebinds) {
    start_and_connect();
    int status = disconnect();
    EXPECT_TRUE(exited_with(status, 0));
    EXPECT_TRUE(is_socket(path));

    // The socket file of the first run still exists here, so the second run has to replace it
    // before it can bind.
    start_and_connect();
    ASSERT_TRUE(client.send_all(HELLO));
    EXPECT_EQ(next_reply(), expected_hello_reply(1));
    EXPECT_TRUE(exited_with(disconnect(), 0));
}

TEST_F(SocketTransport, ClientThatClosesEarlyDoesNotEndTheProcess) {
    start_and_connect();
    // Replies to most of these go out after the client has closed.
    std::string requests;
    for (int i = 0; i < 1000; i++) {
        requests += "{\"id\":1}";
    }
    ASSERT_TRUE(client.send_all(requests));
    int status = disconnect();
    EXPECT_TRUE(exited_with(status, 0));
    // The failed send must be reported on the console without ending the process by a signal or a
    // non-zero status.
    EXPECT_NE(runner->output.find("ERR: Failed to send message back (-1)\n"), std::string::npos);
}

TEST_F(SocketTransport, OverLongMessageEndsTheProcess) {
    start_and_connect();
    // Together 10485760 bytes with no closing brace, one more than the longest message accepted.
    ASSERT_TRUE(client.send_all("{" + std::string(10485759, 'x')));
    EXPECT_TRUE(exited_with(runner->wait_exit(), 1));
    // The banner and connection lines were already taken by read_line, so just the error text
    // remains in the output.
    EXPECT_EQ(runner->output,
              "Invalid message, received more than 10485760 bytes, and no valid JSON message "
              "detected\n");
}

struct setup_failure_case {
    const char *name;
    std::string path;
    std::string error_line;
};

void PrintTo(const setup_failure_case &c, std::ostream *os) {
    *os << c.name;
}

class SocketSetupFailure : public testing::TestWithParam<setup_failure_case> {};

TEST_P(SocketSetupFailure, IsRefusedWithStatusOne) {
    runner_process runner({GetParam().path});
    EXPECT_TRUE(exited_with(runner.wait_exit(), 1));
    // The banner comes before the socket is set up, so it precedes the error even for a path that
    // can't be used.
    EXPECT_EQ(runner.output, socket_banner(GetParam().path) + GetParam().error_line);
}

// "/tmp/" and 103 letters make 108 bytes, exactly one over the limit. The other path is short
// enough but fails at bind, since its directory is missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SocketSetupFailure,
    testing::Values(setup_failure_case{"MissingDirectory", "/tmp/flurn-e2e-no-such-dir/runner.sock",
                                       "ERR: Failed to bind UNIX socket\n"},
                    setup_failure_case{"PathLongerThan107Bytes", "/tmp/" + std::string(103, 's'),
                                       "ERR: Socket path is longer than 107 bytes\n"}),
    [](const testing::TestParamInfo<setup_failure_case> &info) { return info.param.name; });

TEST_F(SocketTransport, ExistingFileThatIsNotASocketIsKept) {
    { std::ofstream(path) << "keep me"; }
    // The temporary stream above closes at the end of its statement, so the text is in the file
    // before the runner looks at the path.
    runner_process refused({path});
    EXPECT_TRUE(exited_with(refused.wait_exit(), 1));
    EXPECT_EQ(refused.output,
              socket_banner(path) + "ERR: '" + path + "' exists and is not a socket\n");
    std::ifstream kept(path);
    std::string content;
    std::getline(kept, content);
    // The content shows that the file was neither replaced nor truncated, which its mere existence
    // would not prove.
    EXPECT_EQ(content, "keep me");
}

}  // namespace
