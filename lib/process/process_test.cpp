#include "process/process.h"

#include "strfmt/strfmt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using process::Command;
using process::Output;

Command shell(const std::string& script) { return Command("sh", {"-c", script}); }

TEST(Command, ExitReasons) {
  struct Case {
    std::string script;
    std::string error;  // empty for success
    int code;
  };
  const Case cases[] = {
      {"exit 0", "", 0},
      {"exit 3", "exit status 3", 3},
      {"exit 255", "exit status 255", 255},
      {"kill -KILL $$", "signal: killed", -1},
      {"kill -TERM $$", "signal: terminated", -1},
  };
  for (const auto& c : cases) {
    Command cmd = shell(c.script);
    errors::Status st = cmd.Run();
    if (c.error.empty()) {
      EXPECT_TRUE(st) << c.script;
    } else {
      ASSERT_FALSE(st) << c.script;
      EXPECT_EQ(st.error().message, c.error) << c.script;
    }
    EXPECT_EQ(cmd.ExitCode(), c.code) << c.script;
  }
}

TEST(Command, StartFailuresUseGoTexts) {
  struct Case {
    std::string program;
    std::string error;
  };
  const Case cases[] = {
      {"zelvan-no-such-program", "exec: \"zelvan-no-such-program\": executable file not found in $PATH"},
      {"./zelvan-no-such-program", "fork/exec ./zelvan-no-such-program: no such file or directory"},
  };
  for (const auto& c : cases) {
    Command cmd(c.program, {});
    errors::Status st = cmd.Start();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, c.error);
    EXPECT_EQ(cmd.FailedStep(), Command::StartStep::Spawn);
  }
}

TEST(Command, CapturesStdoutAndKeepsItOnFailure) {
  std::string out;
  Command cmd = shell("printf 'a\\nb'; echo hidden >&2; exit 4");
  cmd.SetStderr(Output::Discard);
  errors::Status st = cmd.RunCapturingStdout(out);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "exit status 4");
  EXPECT_EQ(out, "a\nb");
}

TEST(Command, CombinedOutputKeepsTheChildsOrder) {
  std::string out;
  Command cmd = shell("echo a; echo b >&2; echo c");
  cmd.SetStderr(Output::Stdout);
  ASSERT_TRUE(cmd.RunCapturingStdout(out));
  EXPECT_EQ(out, "a\nb\nc\n");
}

TEST(Command, WithoutInputTheChildReadsNothing) {
  std::string out;
  Command cmd = shell("cat; echo end");
  ASSERT_TRUE(cmd.RunCapturingStdout(out));
  EXPECT_EQ(out, "end\n");
}

TEST(Command, ParentStderrAndDiscard) {
  testing::internal::CaptureStderr();
  Command shared = shell("echo to-out; echo to-err >&2");
  shared.SetStdout(Output::ParentStderr);
  shared.SetStderr(Output::ParentStderr);
  ASSERT_TRUE(shared.Run());
  Command quiet = shell("echo lost; echo lost >&2");
  ASSERT_TRUE(quiet.Run());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "to-out\nto-err\n");
}

// A child that writes far more than a pipe holds to both outputs before it reads a large
// input must not block: the input is written while both outputs are drained.
TEST(Command, LargeOutputsBeforeInputDoNotDeadlock) {
  const std::size_t size = 10 * 1000 * 1000;
  std::string input(size, 'i');
  std::string out, err;
  Command cmd = shell("head -c 10000000 /dev/zero; head -c 10000000 /dev/zero >&2; wc -c");
  cmd.SetStdin(input);
  cmd.SetStdout(Output::Pipe, [&](std::string_view c) { out.append(c); });
  cmd.SetStderr(Output::Pipe, [&](std::string_view c) { err.append(c); });
  ASSERT_TRUE(cmd.Start());
  process::Transfer t = cmd.Communicate();
  ASSERT_TRUE(cmd.Wait());
  EXPECT_FALSE(t.writeError);
  EXPECT_FALSE(t.stdoutError);
  EXPECT_FALSE(t.stderrError);
  EXPECT_EQ(out.size(), size + std::string("10000000\n").size());
  EXPECT_EQ(out.substr(size), "10000000\n");
  EXPECT_EQ(err.size(), size);
}

// A child that ends without reading its input gives a write error, not a SIGPIPE that ends
// this program, and its output is still collected.
TEST(Command, ChildThatIgnoresItsInput) {
  std::string input(4 * 1024 * 1024, 'x');
  std::string out;
  Command cmd = shell("exec 0<&-; echo bye; exit 3");
  cmd.SetStdin(input);
  cmd.SetStdout(Output::Pipe, [&](std::string_view c) { out.append(c); });
  ASSERT_TRUE(cmd.Start());
  process::Transfer t = cmd.Communicate();
  errors::Status st = cmd.Wait();
  ASSERT_TRUE(t.writeError);
  EXPECT_EQ(t.writeError->message, "broken pipe");
  EXPECT_FALSE(t.closeFailed);
  EXPECT_EQ(out, "bye\n");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "exit status 3");

  sigset_t pending, mask;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&mask, SIGPIPE));
}

TEST(Command, EmptyInputClosesAtOnce) {
  std::string out;
  Command cmd = shell("wc -c");
  cmd.SetStdin("");
  ASSERT_TRUE(cmd.RunCapturingStdout(out));
  EXPECT_EQ(out, "0\n");
}

// The child signals this program itself, so no timing is involved: the signal must come
// back to the child, whose trap prints and sets the exit status, with or without pipes to
// drain (a child whose outputs go elsewhere is watched by Wait alone).
TEST(Command, ForwardsTerminationSignalsToTheChild) {
  struct Case {
    int sig;
    const char* name;
  };
  const Case cases[] = {{SIGINT, "INT"}, {SIGTERM, "TERM"}, {SIGHUP, "HUP"}};
  for (const auto& c : cases) {
    for (bool piped : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (piped ? " piped" : " unpiped"));
      std::string out;
      Command cmd = shell(std::string("trap 'echo got; exit 7' ") + c.name + "; kill -" + c.name +
                          " $PPID; while :; do sleep 0.05; done");
      if (piped) cmd.SetStdout(Output::Pipe, [&](std::string_view chunk) { out.append(chunk); });
      ASSERT_TRUE(cmd.Start());
      (void)cmd.Communicate();
      errors::Status st = cmd.Wait();
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message, "exit status 7");
      EXPECT_EQ(out, piped ? "got\n" : "");
      EXPECT_EQ(process::ReceivedSignal(), c.sig);

      // No further child starts until the signal is forgotten.
      Command next = shell("exit 0");
      errors::Status refused = next.Run();
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().message, "interrupted by signal: " + process::SignalText(c.sig));
      process::ClearReceivedSignal();

      // The program's own mask is back as it was, with nothing left pending.
      sigset_t pending, mask;
      sigpending(&pending);
      pthread_sigmask(SIG_SETMASK, nullptr, &mask);
      EXPECT_FALSE(sigismember(&pending, c.sig));
      EXPECT_FALSE(sigismember(&mask, c.sig));
    }
  }
}

// A child that ignores the forwarded signal is killed once the grace has passed.
TEST(Command, ChildThatIgnoresTheSignalIsKilledAfterTheGrace) {
  for (bool piped : {true, false}) {
    Command cmd = shell("trap '' TERM; kill -TERM $PPID; exec sleep 30");
    if (piped) cmd.SetStdout(Output::Pipe, [](std::string_view) {});
    cmd.SetStopGrace(std::chrono::milliseconds(100));
    errors::Status st = cmd.Run();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "signal: killed");
    EXPECT_EQ(process::ReceivedSignal(), SIGTERM);
    process::ClearReceivedSignal();
  }
}

// A signal that the program ignored when it started stays ignored: nohup's SIGHUP or a
// background job's SIGINT neither ends the run nor reaches the child as a forwarded one.
TEST(Command, SignalIgnoredAtStartStaysIgnored) {
  struct Case {
    int sig;
    const char* name;
  };
  const Case cases[] = {{SIGINT, "INT"}, {SIGHUP, "HUP"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct sigaction ignore {}, saved {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(c.sig, &ignore, &saved), 0);
    std::string out;
    Command cmd = shell(std::string("kill -") + c.name + " $PPID; sleep 0.1; echo done");
    cmd.SetStdout(Output::Pipe, [&](std::string_view chunk) { out.append(chunk); });
    errors::Status st = cmd.Run();
    sigaction(c.sig, &saved, nullptr);
    EXPECT_TRUE(st);
    EXPECT_EQ(out, "done\n");
    EXPECT_EQ(process::ReceivedSignal(), 0);
    process::ClearReceivedSignal();
  }
}

// A forwarded signal reaches the child's whole process group: a grandchild that holds the
// child's output open ends with it, so the run ends at once rather than after the grace.
TEST(Command, SignalReachesWhatTheChildStarted) {
  Command cmd = shell("sleep 30 & kill -TERM $PPID; wait");
  cmd.SetStdout(Output::Pipe, [](std::string_view) {});
  auto began = std::chrono::steady_clock::now();
  errors::Status st = cmd.Run();
  EXPECT_FALSE(st);
  EXPECT_LT(std::chrono::steady_clock::now() - began, process::kStopGrace / 2);
  EXPECT_EQ(process::ReceivedSignal(), SIGTERM);
  process::ClearReceivedSignal();
}

// Once a signal has arrived no child is handed its input, also one started before it that
// outlived the signal: it reads an empty input.
TEST(Command, NoInputIsHandedOverAfterASignal) {
  std::string got;
  // The child marks when its trap stands, so the signal cannot reach it first.
  const std::string ready = testing::TempDir() + "ahead-ready-" + std::to_string(getpid());
  std::remove(ready.c_str());
  Command ahead = shell("trap '' TERM; : > '" + ready + "'; wc -c");
  ahead.SetStdin({});
  ahead.SetStdout(Output::Pipe, [&](std::string_view chunk) { got.append(chunk); });
  ASSERT_TRUE(ahead.Start());
  for (int i = 0; i < 1000 && access(ready.c_str(), F_OK) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::remove(ready.c_str());
  Command other = shell("kill -TERM $PPID; sleep 0.1");
  EXPECT_FALSE(other.Run());
  ASSERT_EQ(process::ReceivedSignal(), SIGTERM);
  const std::string input = "kind: ConfigMap\n";
  ahead.SetStdin(input);
  (void)ahead.Communicate();
  EXPECT_TRUE(ahead.Wait());
  EXPECT_EQ(strfmt::TrimSpace(got), "0");
  process::ClearReceivedSignal();
}

TEST(Command, MovedCommandStillRuns) {
  Command a = shell("exit 5");
  Command b = std::move(a);
  errors::Status st = b.Run();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "exit status 5");
}

// A child started before its Command moves is still running under the new owner: a signal
// that arrives while another child is awaited reaches it there. The child ends by itself after
// a while, so a signal that misses it shows as exit status 0 rather than a hang.
TEST(Command, MovedRunningCommandStillReceivesSignals) {
  const std::string ready = testing::TempDir() + "moved-ready-" + std::to_string(getpid());
  std::remove(ready.c_str());
  std::string out;
  std::optional<Command> moved;
  {
    Command original = shell("trap 'echo got; exit 7' TERM; : > '" + ready +
                             "'; i=0; while [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done");
    original.SetStdout(Output::Pipe, [&](std::string_view chunk) { out.append(chunk); });
    ASSERT_TRUE(original.Start());
    moved.emplace(std::move(original));
  }  // the Command moved from is gone before the signal arrives
  for (int i = 0; i < 1000 && access(ready.c_str(), F_OK) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::remove(ready.c_str());
  Command other = shell("kill -TERM $PPID; sleep 0.1");
  EXPECT_FALSE(other.Run());
  ASSERT_EQ(process::ReceivedSignal(), SIGTERM);
  (void)moved->Communicate();
  errors::Status st = moved->Wait();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "exit status 7");
  EXPECT_EQ(out, "got\n");
  process::ClearReceivedSignal();
}

// Several children drained by one loop: each keeps its own outputs, however much any of them
// writes before reading its input, and each is reaped with its own status.
TEST(CommunicateAll, KeepsEachChildsOutputsApart) {
  const std::string big(3 << 20, 'x');
  struct Child {
    std::string script;
    std::string input;
    int code;
    std::string out, err;
  };
  Child children[] = {
      {"head -c 2097152 /dev/zero | tr '\\0' a; cat >/dev/null; echo e1 >&2; exit 1", big, 1},
      {"wc -c; echo e2 >&2", big, 0},
      {"echo only-out; exit 3", "", 3},
  };
  std::vector<Command> cmds;
  cmds.reserve(std::size(children));
  std::vector<Command*> started;
  for (Child& c : children) {
    Command& cmd = cmds.emplace_back(shell(c.script));
    cmd.SetStdin(c.input);
    cmd.SetStdout(Output::Pipe, [&c](std::string_view chunk) { c.out.append(chunk); });
    cmd.SetStderr(Output::Pipe, [&c](std::string_view chunk) { c.err.append(chunk); });
    ASSERT_TRUE(cmd.Start());
    started.push_back(&cmd);
  }
  std::vector<process::Transfer> transfers = process::CommunicateAll(started);
  ASSERT_EQ(transfers.size(), std::size(children));
  for (std::size_t i = 0; i < std::size(children); ++i) {
    SCOPED_TRACE(children[i].script);
    EXPECT_FALSE(transfers[i].writeError);
    (void)cmds[i].Wait();
    EXPECT_EQ(cmds[i].ExitCode(), children[i].code);
  }
  EXPECT_EQ(children[0].out, std::string(2 << 20, 'a'));
  EXPECT_EQ(children[0].err, "e1\n");
  EXPECT_EQ(children[1].out, std::to_string(big.size()) + "\n");
  EXPECT_EQ(children[1].err, "e2\n");
  EXPECT_EQ(children[2].out, "only-out\n");
  EXPECT_EQ(children[2].err, "");
}

// A signal that arrives while one child is awaited reaches every running child: those drained
// together and one started earlier and awaited later.
TEST(CommunicateAll, ForwardsSignalsToEveryRunningChild) {
  // Each waiter marks when its trap stands; the signal is sent only once all of them have.
  const std::string dir = testing::TempDir() + "forward-" + std::to_string(getpid()) + "-";
  auto waiter = [&](const char* mark) {
    const std::string ready = dir + mark;
    std::remove(ready.c_str());
    return shell(std::string("trap 'echo ") + mark + "; exit 7' TERM; : > '" + ready +
                 "'; while :; do sleep 0.05; done");
  };
  std::string outA, outB, outLater;
  Command later = waiter("later");
  later.SetStdout(Output::Pipe, [&](std::string_view chunk) { outLater.append(chunk); });
  ASSERT_TRUE(later.Start());
  Command a = waiter("a");
  a.SetStdout(Output::Pipe, [&](std::string_view chunk) { outA.append(chunk); });
  Command b = shell("trap 'echo b; exit 7' TERM; while [ ! -e '" + dir + "a' ] || [ ! -e '" + dir +
                    "later' ]; do sleep 0.01; done; kill -TERM $PPID; while :; do sleep 0.05; done");
  b.SetStdout(Output::Pipe, [&](std::string_view chunk) { outB.append(chunk); });
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());
  Command* both[] = {&a, &b};
  (void)process::CommunicateAll(both);
  for (Command* c : {&a, &b}) {
    errors::Status st = c->Wait();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "exit status 7");
  }
  (void)later.Communicate();
  errors::Status st = later.Wait();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "exit status 7");
  EXPECT_EQ(outA, "a\n");
  EXPECT_EQ(outB, "b\n");
  EXPECT_EQ(outLater, "later\n");
  std::remove((dir + "a").c_str());
  std::remove((dir + "later").c_str());
  EXPECT_EQ(process::ReceivedSignal(), SIGTERM);
  process::ClearReceivedSignal();
}

// A run whose answer is no longer needed ends at once, its output dropped, and is reaped.
TEST(Command, KillEndsAndDropsARun) {
  std::string out;
  Command cmd = shell("echo early; exec sleep 30");
  cmd.SetStdout(Output::Pipe, [&](std::string_view chunk) { out.append(chunk); });
  ASSERT_TRUE(cmd.Start());
  cmd.Kill();
  (void)cmd.Communicate();
  errors::Status st = cmd.Wait();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "signal: killed");
  EXPECT_EQ(out, "");
}

}  // namespace
