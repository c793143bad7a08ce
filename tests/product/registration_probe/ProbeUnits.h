#pragma once
#include "messages/MessageSetRegistrar.h"

// Each unit holds its registrars as static objects, as a reporting source module does.
const MessageSetRegistrar& BaseUnitBaseRegistrar();
const MessageSetRegistrar& BothUnitBaseRegistrar();
const MessageSetRegistrar& BothUnitLibraryRegistrar();
const MessageSetRegistrar& LibraryUnitLibraryRegistrar();
