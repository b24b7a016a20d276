// A module needs one source of its own; the plug-in's code comes from its static library.
