// Data that tests build again and again: incompressible bytes from a seed, and
// a snapshot of a folder tree to compare before and after.
#pragma once
#include <cstddef>
#include <map>
#include <string>

// n bytes of a fixed pseudo-random sequence; the same seed gives the same bytes.
std::string Noise(size_t n, unsigned seed);

// Every file and folder below root, relative with '/', mapped to its bytes
// (folders to "<dir>"), so two snapshots show any change.
std::map<std::string, std::string> SnapshotTree(const std::string& root);

// What changed from `expected` to `now`, short enough for a failure message:
// "+name" added, "~name" changed, "-name" gone; empty when nothing did.
std::string SnapshotDifferences(const std::map<std::string, std::string>& now,
                                const std::map<std::string, std::string>& expected);
