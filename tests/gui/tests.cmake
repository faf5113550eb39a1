# Window tests, on the offscreen platform.
kelpha_add_test(tst_layoutdata CORE tst_layoutdata.cpp)
kelpha_add_test(tst_form1      GUI SPLIT COST 5 tst_form1.cpp)

# The start-up test leaves a picture of the window in the build folder, and
# the single-instance test starts copies of the real program.
target_compile_definitions(tst_form1 PRIVATE
    KELPHA_BINARY="$<TARGET_FILE:kelpha>"
    KELPHA_BUILD_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(tst_form1 kelpha)

# The button pictures and the icon the build drew, against their curves.
kelpha_add_test(tst_pictures GUI tst_pictures.cpp)
kelpha_add_test(tst_form7    GUI tst_form7.cpp)
kelpha_add_test(tst_frmver   GUI tst_frmver.cpp)
kelpha_add_test(tst_editkeys GUI tst_editkeys.cpp)
kelpha_add_test(tst_linuxinput GUI tst_linuxinput.cpp)
# The input-method modes through Windows' IMM32 (skipped elsewhere).
kelpha_add_test(tst_inputmode GUI tst_inputmode.cpp)
if(WIN32)
    target_link_libraries(tst_inputmode PRIVATE imm32)
endif()

# The views test leaves a picture of the foal view in the build folder.
kelpha_add_test(tst_views GUI SPLIT COST 1 tst_views.cpp)
target_compile_definitions(tst_views PRIVATE KELPHA_BUILD_DIR="${PROJECT_BINARY_DIR}")
# Typing into the card's padded boxes, and the main window's smaller
# manners; the second leaves pictures of the counter and the KF mark.
kelpha_add_test(tst_cardboxes GUI tst_cardboxes.cpp)
# What the main window makes or sizes only when it is first used.
kelpha_add_test(tst_firstuse GUI tst_firstuse.cpp)
kelpha_add_test(tst_cardwindow GUI SPLIT COST 4 tst_cardwindow.cpp)
target_compile_definitions(tst_cardwindow PRIVATE KELPHA_BUILD_DIR="${PROJECT_BINARY_DIR}"
    KELPHA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
kelpha_add_test(tst_form1records GUI SPLIT COST 3 tst_form1records.cpp)
# One test queues a click the way a platform plugin queues user input, which
# only Qt's platform interface can do (its headers: qt6-base-private-dev).
target_link_libraries(tst_form1records PRIVATE Qt6::GuiPrivate)

# The list windows and the exports started from the windows; both leave
# pictures of the windows in the build folder.
kelpha_add_test(tst_listwindows   GUI tst_listwindows.cpp)
target_compile_definitions(tst_listwindows PRIVATE KELPHA_BUILD_DIR="${PROJECT_BINARY_DIR}")
kelpha_add_test(tst_exportwindows GUI tst_exportwindows.cpp)

# The main window's help and edit menus; leaves pictures of the Readme viewer
# and the about box over the main window in the build folder.
kelpha_add_test(tst_form1help GUI tst_form1help.cpp)
target_compile_definitions(tst_form1help PRIVATE KELPHA_BUILD_DIR="${PROJECT_BINARY_DIR}")

# Faults end to end. The read-only and full-disk cases drive the main window
# in a child process: as an ordinary user, under a file-size limit, or on a
# small tmpfs in a mount namespace of its own.
add_executable(fault_child ${CMAKE_CURRENT_LIST_DIR}/fault_child.cpp)
set_target_properties(fault_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
target_compile_options(fault_child PRIVATE -Wall -Wextra)
target_link_libraries(fault_child PRIVATE kelpha_testgui)
target_precompile_headers(fault_child REUSE_FROM kelpha_testgui)
kelpha_add_test(tst_diskfaults GUI SPLIT tst_diskfaults.cpp)
target_compile_definitions(tst_diskfaults PRIVATE KELPHA_FAULT_CHILD="$<TARGET_FILE:fault_child>")
add_dependencies(tst_diskfaults fault_child)

# Every command that writes KF.DAT, cut by a power cut after each of its
# calls to the disk, in every state the disk could be left in.
kelpha_add_test(tst_crashstates GUI SPLIT_ROWS COST 3 tst_crashstates.cpp)

# Odd and damaged KF.DAT files through the main window and every command.
kelpha_add_test(tst_corruptfiles GUI tst_corruptfiles.cpp)

# The real program started from a portable folder and from an installed
# prefix, as the test runner and as an ordinary user: where KF.DAT goes.
kelpha_add_test(tst_installed CORE tst_installed.cpp)
target_compile_definitions(tst_installed PRIVATE KELPHA_BINARY="$<TARGET_FILE:kelpha>")
add_dependencies(tst_installed kelpha)

# The question before edits are dropped, and the backups and the restore;
# both leave pictures (the question, the restore window) in the build folder.
kelpha_add_test(tst_unsavededits GUI COST 3 tst_unsavededits.cpp)
target_compile_definitions(tst_unsavededits PRIVATE KELPHA_BUILD_DIR="${PROJECT_BINARY_DIR}")
kelpha_add_test(tst_backupwindow GUI tst_backupwindow.cpp)
target_compile_definitions(tst_backupwindow PRIVATE KELPHA_BUILD_DIR="${PROJECT_BINARY_DIR}")

# The search window as the player types, and its tolerant search.
kelpha_add_test(tst_searchwindow GUI COST 4 tst_searchwindow.cpp)

# The spreadsheet CSV export and import through the File menu.
kelpha_add_test(tst_cardcsvwindows GUI tst_cardcsvwindows.cpp)

# The card table window, with the main window's commands that open it.
kelpha_add_test(tst_cardtablewindow GUI tst_cardtablewindow.cpp)
target_link_libraries(tst_cardtablewindow PRIVATE kelpha_cardgen)
# What a screen reader is told of every window, through QAccessible.
kelpha_add_test(tst_accessibility GUI tst_accessibility.cpp)
# The main window's text measured on the drawn window under a light and a
# dark palette; leaves its pictures in the build folder.
kelpha_add_test(tst_contrast GUI tst_contrast.cpp)
target_compile_definitions(tst_contrast PRIVATE KELPHA_BUILD_DIR="${PROJECT_BINARY_DIR}")
