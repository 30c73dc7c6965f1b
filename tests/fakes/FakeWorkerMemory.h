#pragma once
#include <string>
#include <vector>

#include "common/Json.h"
#include "tests/fakes/FakeWorkerData.h"

namespace quarvel::fakes {

class TFakeWorker;

// The worker's memory: a tree of text files below "/memories", kept in the data
// set's extensions. GET memory, memory/exists, memory/file, memory/entries;
// POST memory/file, memory/delete, memory/rename.
void RegisterFakeMemoryRoutes(TFakeWorker& worker);

// Test controls: switch the memory off with a reason (or on again), read or
// place a file as the worker keeps it (texts stored as given).
void SetFakeMemoryAvailable(TFakeWorkerData& data, bool available, const std::string& reason = {});
void SetFakeMemoryFile(TFakeWorkerData& data, const std::string& path, const std::string& text);
std::vector<std::string> FakeMemoryPaths(TFakeWorkerData& data);

}  // namespace quarvel::fakes
