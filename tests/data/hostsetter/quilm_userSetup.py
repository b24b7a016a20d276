# Start-up of the Quilm plug-in for Maya: a stand-in for the one the plug-in ships.
# __SCRIPTPATH__ and __Scriptpath__ are no placeholders and stay as they are.
#quilm_installed
import os
import sys

import maya.utils


def importable_path(path):
	return os.path.normpath(path)


if os.path.isdir(u'__scriptPath__'):
	sys.path.append( importable_path(u'__scriptpath__'))
	sys.path.append( os.path.join(u'__ScriptPath__', 'icons'))
	import quilmshelf
	quilmshelf.init()
	maya.utils.executeDeferred("searchTab()")
