// Opens a file for the rest of the process's life. On Windows it is opened without sharing
// delete access, so nobody can delete or replace it meanwhile; Linux has no such lock.
#pragma once

#include <string>

#include "status.h"

Status holdOpen(const std::string& path);
