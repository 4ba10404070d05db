#pragma once
// A frame's recorded time as text, and that text burnt into a decoded picture: pictures of two
// fields (or two channels) carry no date of their own, so the output and the snapshot write one
// into their bottom rows.
#include <cstdint>
#include <initializer_list>
#include <string>

struct AVFrame;

// Calendar seconds as local time in a strftime format; "" when they cannot be formatted.
std::string LocalTimeText(int64_t time, const char* format);

// The text in white with a black rim into the planes of an 8-bit 4:2:2 picture, once at each x,
// its top 17 rows above the picture's bottom.
void BurnDate(AVFrame* picture, const std::string& text, std::initializer_list<int> xs);
