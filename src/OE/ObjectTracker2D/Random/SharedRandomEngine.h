#pragma once
// The vision core's process-wide random engine: made on first use and seeded
// once from "/dev/urandom". It takes no lock; its users draw from one thread
// at a time.

#include <random>

std::mt19937& sharedRandomEngine();
