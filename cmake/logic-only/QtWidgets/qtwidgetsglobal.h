// Every QtWidgets header includes this one first. The logic library's include path finds it before
// Qt's own, so any QtWidgets header in run/, record/, node/ or parameters/ stops the build here.
#error "The logic library (run/, record/, node/, parameters/) uses Qt Core only: no QtWidgets here."
