#pragma once
// The vision core's process-wide random engine: made on first use and seeded
// once from "/dev/urandom". It takes no lock itself; users that may draw from
// several threads hold sharedRandomEngineMutex while they draw.

#include <mutex>
#include <random>

std::mt19937& sharedRandomEngine();
std::mutex& sharedRandomEngineMutex();
