# The host files, directories and child programs.
