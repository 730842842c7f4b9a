# The remote control's messages arrive from any phone in range and any peer on the network. The decoder
# is built in on its own, so the fuzz build needs only the platform layer.
tavrin_fuzz(remoteMessageFuzz ${CMAKE_CURRENT_LIST_DIR}/remoteMessageFuzz.cpp tavoPlatform Qt6::Core)
target_sources(remoteMessageFuzz PRIVATE ${CMAKE_SOURCE_DIR}/remote/remoconMessage.cpp)
