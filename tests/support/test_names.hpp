// The test support's names as every test file uses them, unqualified.
#pragma once

#include "support/e2e.hpp"
#include "support/run_program.hpp"

using testing_support::CONSOLE_TEXTS;
using testing_support::EndToEndCase;
using testing_support::key_line;
using testing_support::ProgramCall;
using testing_support::ProgramRun;
using testing_support::run_program;
using testing_support::same_output;
using testing_support::TempDir;
using testing_support::visible;
