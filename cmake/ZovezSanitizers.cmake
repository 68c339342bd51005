# ZOVEZ_SANITIZE: empty, "address,undefined" or "thread". Applied to every
# target (JUCE included) so the instrumented code sees one consistent runtime.
set (ZOVEZ_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined or thread)")

if (ZOVEZ_SANITIZE)
    add_compile_options (-fsanitize=${ZOVEZ_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options (-fsanitize=${ZOVEZ_SANITIZE})
endif()

# JUCE 7.0.5's GIF decoder indexes an array at -2 while it builds the X11
# dragging-hand cursor (juce_GIFLoader.cpp), which a real window asks for as
# soon as the pointer rests on a band point; with recovery off that ends the
# process. So the plug-in's copy of that module goes without the bounds
# check. Called once JUCE is found, in the directory of the plug-in target.
function (zovez_sanitizer_module_exceptions)
    if (ZOVEZ_SANITIZE MATCHES "undefined")
        set_source_files_properties ("${JUCE_MODULES_DIR}/juce_graphics/juce_graphics.cpp"
                                     PROPERTIES COMPILE_OPTIONS -fno-sanitize=bounds)
    endif()
endfunction()
