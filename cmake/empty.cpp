// Lets a folder library exist before it has code of its own.
