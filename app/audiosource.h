#ifndef AUDIOSOURCE_H
#define AUDIOSOURCE_H

#include <QString>

#include <optional>

// Lines for the device's audio-processor tool: ten command words each.

// The capture source of the left and right channel, by the two combo boxes'
// indexes (0 to 6); nothing for an index outside that range.
std::optional<QString> channelSelectionLine(int leftIndex, int rightIndex);

// The second form: the word (value / 2) x 2^24 twice, as 0x + eight
// lower-case hex digits.
QString cxdishValueLine(int value);

#endif // AUDIOSOURCE_H
