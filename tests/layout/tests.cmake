# The folder graph of src/: arrows only run down, the window floor includes
# no window, and no file of the core needs QtGui or QtWidgets. The check
# also leaves the graph as include-graph.dot in the build folder
# (dot -Tpng include-graph.dot -o include-graph.png draws it).
set(kelpha_qt_gui_headers)
foreach(target Qt6::Gui Qt6::Widgets)
    get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(dir IN LISTS dirs)
        if(dir MATCHES "/Qt(Gui|Widgets)$")
            list(APPEND kelpha_qt_gui_headers ${dir})
        endif()
    endforeach()
endforeach()
list(JOIN kelpha_qt_gui_headers "|" kelpha_qt_gui_headers)

add_test(NAME layout_graph
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/src -DFLOOR=widgets
            "-DQT_GUI_HEADERS=${kelpha_qt_gui_headers}"
            -DDOT_FILE=${PROJECT_BINARY_DIR}/include-graph.dot
            -P ${CMAKE_CURRENT_LIST_DIR}/check_layout.cmake)
set_tests_properties(layout_graph PROPERTIES TIMEOUT ${kelpha_test_timeout})

# The check itself, on small trees that each break one rule, and one that
# breaks none.
function(kelpha_layout_case name case)
    add_test(NAME layout_graph_${name}
        COMMAND ${CMAKE_COMMAND} -DCASE_DIR=${CMAKE_CURRENT_LIST_DIR}/cases/${case}
                "-DQT_GUI_HEADERS=${kelpha_qt_gui_headers}" ${ARGN}
                -P ${CMAKE_CURRENT_LIST_DIR}/expect_layout.cmake)
    set_tests_properties(layout_graph_${name} PROPERTIES TIMEOUT ${kelpha_test_timeout})
endfunction()
kelpha_layout_case(finds_a_loop_through_three_folders loop
    "-DEXPECT=include loop between the folders a/, b/, c/")
kelpha_layout_case(finds_the_floor_including_a_window floor
    "-DEXPECT=the window floor widgets/ includes the window folder win/")
kelpha_layout_case(finds_a_core_file_needing_qtgui coreqt
    "-DEXPECT=core/Core.cpp goes to kelpha_core but includes <QPainter>")
kelpha_layout_case(finds_a_core_file_including_a_window_file coregui
    "-DEXPECT=core/Core.cpp goes to kelpha_core but includes win/Win.h")
kelpha_layout_case(passes_a_sound_tree clean -DEXPECT_PASS=ON)
