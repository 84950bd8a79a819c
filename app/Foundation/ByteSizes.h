#pragma once
// Byte-size literals for constants: 3_KB is 3,072 bytes, 5_MB is 5,242,880.

constexpr unsigned long long operator""_KB(unsigned long long n) { return n << 10; }
constexpr unsigned long long operator""_MB(unsigned long long n) { return n << 20; }
