#include "platform/data/Errors.h"

namespace db {

void RethrowWithContext(const std::string& context) {
  try {
    throw;
  } catch (const EConnectionLost& e) {
    throw EConnectionLost(context + ": " + e.what());
  } catch (const cmp::EDatabaseError& e) {
    throw cmp::EDatabaseError(context + ": " + e.what());
  }
}

}  // namespace db
