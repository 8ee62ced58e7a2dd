// Components.h: the range of component numbers and the reading and writing of the
// component flags, shared by the component logger's gate and its filter operations.
// Private to the component logger.
#pragma once

// Components are 0 to LOG_LAST_COMPONENT.
const int LOG_LAST_COMPONENT = 99;

// True when nComponent names a component.
inline bool IsComponent(int nComponent) {
    return static_cast<unsigned int>(nComponent) <= static_cast<unsigned int>(LOG_LAST_COMPONENT);
}

// A component flag is read and written as one atomic byte: the gate reads the switch and
// a flag without any lock, while the filter operations write the flags under the component
// lock. Any non-zero byte (a host may write the table directly) counts as set.
inline bool IsFlagSet(const bool& bFlag) {
    return __atomic_load_n(reinterpret_cast<const unsigned char*>(&bFlag), __ATOMIC_RELAXED) != 0;
}
inline void StoreFlag(bool& bFlag, bool bValue) {
    __atomic_store_n(reinterpret_cast<unsigned char*>(&bFlag),
                     static_cast<unsigned char>(bValue ? 1 : 0), __ATOMIC_RELAXED);
}
