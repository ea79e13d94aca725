# The host terminal: presentation and keyboard.
