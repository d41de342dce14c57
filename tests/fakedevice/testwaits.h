#ifndef TESTWAITS_H
#define TESTWAITS_H

// How long the test programs wait for the code under test before they fail.
// The bounds are generous, since a loaded machine (ctest -j, sanitizers)
// must not fail a test and a passing one never waits them out. A wait that
// only one program knows stays a named constant of that program.
constexpr int EventWaitMs = 5000;       // a connection made or dropped, a frame, a thread ending
constexpr int RequestWaitMs = 10000;    // one exchange with the device and what it shows
constexpr int SettleMs = 15000;         // every request of a step answered or timed out, its threads gone
constexpr int RunWaitMs = 30000;        // a whole procedure, such as a firmware update
constexpr int ProcessWaitMs = 60000;    // an outside program (openssl, curl)

#endif // TESTWAITS_H
