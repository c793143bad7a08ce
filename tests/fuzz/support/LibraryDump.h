#pragma once
// The whole content of the module library as text, for comparing two module libraries built in
// different ways: libraries, modules (each once, labelled in the order first met), their links,
// versions, properties and values, and what validation computed. Walks without recursion, as a
// hostile file may nest or chain modules deeply.

#include <string>

class CHalvIDE;

std::string DumpLibrary(const CHalvIDE& ide);
