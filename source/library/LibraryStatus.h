#pragma once

#include <stdexcept>
#include <string>

namespace kivo
{

/** What happened to the sound library. Anything but `ok` leaves the file as it was. */
enum class LibraryState
{
    ok,
    /** No library yet: reads find nothing, the first sound creates it. */
    absent,
    /** Another program kept it locked longer than the wait allows. */
    busy,
    /** The file or its folder cannot be written. */
    readOnly,
    /** The disk is full. */
    full,
    /** Not a database, or one that is damaged: it is kept for the user to rescue. */
    damaged,
    /** Written by a newer Kivo whose layout this one may not write (or not even read). */
    newer,
    /** The sound's code is in the library already, with another sound: the new row was not added. */
    taken,
    /** Any other failure to open or use it. */
    unavailable
};

struct LibraryStatus
{
    LibraryState state = LibraryState::ok;
    /** One line for the user, naming the file; empty when all is well. */
    std::string message;

    bool ok() const { return state == LibraryState::ok; }
};

/** A read or an edit the library could not do. */
struct LibraryError : std::runtime_error
{
    explicit LibraryError (LibraryStatus failure) : std::runtime_error (failure.message), status (std::move (failure)) {}
    LibraryStatus status;
};

} // namespace kivo
