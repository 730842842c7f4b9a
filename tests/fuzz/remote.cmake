# The remote control's messages arrive from any phone in range and any peer on the network.
tavrin_fuzz(remoteMessageFuzz ${CMAKE_CURRENT_LIST_DIR}/remoteMessageFuzz.cpp tavrinCore)
