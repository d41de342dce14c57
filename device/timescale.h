#ifndef TIMESCALE_H
#define TIMESCALE_H

// The long waits of the device procedures (poll intervals, pauses between
// steps of the auto test) pass through scaledDelay so tests can shorten
// them. Production never calls setTimeScaleForTests: every wait is as given.
int scaledDelay(int ms);

// Divides every later scaledDelay by `divisor` (1 restores the real waits).
// Tests only.
void setTimeScaleForTests(int divisor);

#endif // TIMESCALE_H
