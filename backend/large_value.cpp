// Reading a large value in steps into a growing block of its own.
#include "backend/large_value.h"

#include "backend/bulk_input.h"

namespace plugin {

ValueRead readLargeValue(BackendConn* conn, ValueArena* arena, int64_t n, char** value,
                         int64_t* got) {
  *value = nullptr;
  *got = 0;
  GrowingBlock growing{};
  const size_t whole = static_cast<size_t>(n) + 1;  // the bytes and the caller's zero
  size_t room = static_cast<size_t>(valueStepBytes);
  while (*got < n) {
    if (static_cast<size_t>(*got) + 1 >= growing.room) {
      // Full: room for twice as much, never more than the value says.
      if (growing.room > 0) room = growing.room * 2;
      if (room > whole) room = whole;
      if (!growBlock(&growing, room)) {
        dropBlock(&growing);
        (void)skipBytes(n - *got, conn);  // a break on the way shows at the next read
        *got = 0;
        return ValueRead::outOfMemory;
      }
    }
    int64_t space = static_cast<int64_t>(growing.room) - 1 - *got;
    int64_t want = n - *got < space ? n - *got : space;
    int32_t came = readAvailable(growingBytes(&growing) + *got, static_cast<int32_t>(want), conn);
    *got += came;
    if (came < want) {
      *value = arenaAdopt(arena, &growing);
      return ValueRead::broken;
    }
  }
  *value = arenaAdopt(arena, &growing);
  return ValueRead::ok;
}

}  // namespace plugin
