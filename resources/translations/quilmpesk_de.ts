<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en_US">
<context>
    <name>AssSelectFile</name>
    <message>
        <source>Select your .ass file.
If you want to render a sequence use (*)
(f.e. to render file000.ass to file101.ass use file*.ass)</source>
        <translation>Wählen Sie Ihre .ass-Datei aus.
Für eine Sequenz verwenden Sie (*)
(z. B. file*.ass für file000.ass bis file101.ass)</translation>
    </message>
    <message>
        <source>Open .ass File</source>
        <translation>.ass-Datei öffnen</translation>
    </message>
    <message>
        <source>.ass File (*.ass)</source>
        <translation>.ass-Datei (*.ass)</translation>
    </message>
    <message>
        <source>Beta-Version: This function has not yet been tested thoroughly. Please send a small test job before sending a large job to see if it works as expected.</source>
        <translation>Beta-Version: Diese Funktion wurde noch nicht ausführlich getestet. Bitte senden Sie zuerst einen kleinen Testjob, bevor Sie einen großen Job senden, um zu sehen, ob alles wie erwartet funktioniert.</translation>
    </message>
    <message>
        <source>No files found with this pattern</source>
        <translation>Keine Dateien mit diesem Muster gefunden</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>Datei nicht gefunden</translation>
    </message>
    <message>
        <source>Job with same filename already exists</source>
        <translation>Ein Job mit demselben Dateinamen ist bereits vorhanden</translation>
    </message>
</context>
<context>
    <name>AssSelectSettings</name>
    <message>
        <source>Project Name</source>
        <translation>Projektname</translation>
    </message>
    <message>
        <source>Download Path:</source>
        <translation>Download-Pfad:</translation>
    </message>
    <message>
        <source>Job with same filename already exists</source>
        <translation>Ein Job mit demselben Dateinamen ist bereits vorhanden</translation>
    </message>
    <message>
        <source>Copying textures...</source>
        <translation>Texturen werden kopiert...</translation>
    </message>
    <message>
        <source>Importing...</source>
        <translation>Import läuft...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>AssSelectSubfiles</name>
    <message>
        <source>Add your search paths for textures, shaders, dll and include files:</source>
        <translation>Fügen Sie Ihre Suchpfade für Texturen, Shader, DLL- und Include-Dateien hinzu:</translation>
    </message>
    <message>
        <source>Select which files to render:</source>
        <translation>Wählen Sie die zu rendernden Dateien aus:</translation>
    </message>
    <message>
        <source>Search Path</source>
        <translation>Suchpfad</translation>
    </message>
    <message>
        <source>Validating Files...</source>
        <translation>Dateien werden geprüft...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>At least one file must be enabled!</source>
        <translation>Mindestens eine Datei muss aktiviert sein!</translation>
    </message>
    <message>
        <source>assprobe application not found!</source>
        <translation>Das Programm assprobe wurde nicht gefunden!</translation>
    </message>
    <message>
        <source>Could not validate arnold project!</source>
        <translation>Das Arnold-Projekt konnte nicht geprüft werden!</translation>
    </message>
    <message>
        <source>The following errors were found.
If files are missing search them on your drive and add the path to the Search paths

</source>
        <translation>Folgende Fehler wurden gefunden.
Wenn Dateien fehlen, suchen Sie sie auf Ihrem Laufwerk und fügen Sie ihren Pfad zu den Suchpfaden hinzu.

</translation>
    </message>
</context>
<context>
    <name>AutoUpdater</name>
    <message>
        <source>Cannot download update files.
Try again?</source>
        <translation>Die Update-Dateien können nicht heruntergeladen werden.
Erneut versuchen?</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>Open Network Settings</source>
        <translation>Netzwerkeinstellungen öffnen</translation>
    </message>
    <message>
        <source>Create Support Ticket</source>
        <translation>Support-Ticket erstellen</translation>
    </message>
    <message>
        <source>Update for QuilmPesk is available.</source>
        <translation>Ein Update für QuilmPesk ist verfügbar.</translation>
    </message>
    <message>
        <source>Please download and install the new version with improved stability and features.</source>
        <translation>Bitte laden Sie die neue Version mit verbesserter Stabilität und neuen Funktionen herunter und installieren Sie sie.</translation>
    </message>
    <message>
        <source> Open Download Page </source>
        <translation> Downloadseite öffnen </translation>
    </message>
    <message>
        <source>Later</source>
        <translation>Später</translation>
    </message>
    <message>
        <source>
Update is mandatory.</source>
        <translation>
Dieses Update ist verpflichtend.</translation>
    </message>
</context>
<context>
    <name>DebugDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
</context>
<context>
    <name>KspSelectFile</name>
    <message>
        <source>Select your .ksp file.
If you want to render a sequence use (*)
(f.e. to render file000.ksp to file101.ksp use file*.ksp)</source>
        <translation>Wählen Sie Ihre .ksp-Datei aus.
Für eine Sequenz verwenden Sie (*)
(z. B. file*.ksp für file000.ksp bis file101.ksp)</translation>
    </message>
    <message>
        <source>Open .ksp File</source>
        <translation>.ksp-Datei öffnen</translation>
    </message>
    <message>
        <source>.ksp File (*.ksp)</source>
        <translation>.ksp-Datei (*.ksp)</translation>
    </message>
    <message>
        <source>Beta-Version: This function has not yet been tested thoroughly. Please send a small test job before sending a large job to see if it works as expected.</source>
        <translation>Beta-Version: Diese Funktion wurde noch nicht ausführlich getestet. Bitte senden Sie zuerst einen kleinen Testjob, bevor Sie einen großen Job senden, um zu sehen, ob alles wie erwartet funktioniert.</translation>
    </message>
    <message>
        <source>No files found with this pattern</source>
        <translation>Keine Dateien mit diesem Muster gefunden</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>Datei nicht gefunden</translation>
    </message>
    <message>
        <source>Job with same filename already exists</source>
        <translation>Ein Job mit demselben Dateinamen ist bereits vorhanden</translation>
    </message>
</context>
<context>
    <name>KspSelectSettings</name>
    <message>
        <source>Project Name</source>
        <translation>Projektname</translation>
    </message>
    <message>
        <source>Output Name</source>
        <translation>Ausgabename</translation>
    </message>
    <message>
        <source>Download Path:</source>
        <translation>Download-Pfad:</translation>
    </message>
    <message>
        <source>Job with same filename already exists</source>
        <translation>Ein Job mit demselben Dateinamen ist bereits vorhanden</translation>
    </message>
    <message>
        <source>Copying textures...</source>
        <translation>Texturen werden kopiert...</translation>
    </message>
    <message>
        <source>Importing...</source>
        <translation>Import läuft...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>KspSelectSubfiles</name>
    <message>
        <source>Add your search paths for textures, shaders, dll and include files:</source>
        <translation>Fügen Sie Ihre Suchpfade für Texturen, Shader, DLL- und Include-Dateien hinzu:</translation>
    </message>
    <message>
        <source>Select which files to render:</source>
        <translation>Wählen Sie die zu rendernden Dateien aus:</translation>
    </message>
    <message>
        <source>Search Path</source>
        <translation>Suchpfad</translation>
    </message>
    <message>
        <source>Validating Files...</source>
        <translation>Dateien werden geprüft...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>At least one file must be enabled!</source>
        <translation>Mindestens eine Datei muss aktiviert sein!</translation>
    </message>
    <message>
        <source>kspprobe application not found!</source>
        <translation>Das Programm kspprobe wurde nicht gefunden!</translation>
    </message>
    <message>
        <source>Could not validate Keyshot project!</source>
        <translation>Das KeyShot-Projekt konnte nicht geprüft werden!</translation>
    </message>
    <message>
        <source>The following errors were found.
If files are missing search them on your drive and add the path to the Search paths

</source>
        <translation>Folgende Fehler wurden gefunden.
Wenn Dateien fehlen, suchen Sie sie auf Ihrem Laufwerk und fügen Sie ihren Pfad zu den Suchpfaden hinzu.

</translation>
    </message>
</context>
<context>
    <name>MiSelectFile</name>
    <message>
        <source>Select your .mi file.
If you want to render a sequence use (*)
(f.e. to render file000.mi to file101.mi use file*.mi)</source>
        <translation>Wählen Sie Ihre .mi-Datei aus.
Für eine Sequenz verwenden Sie (*)
(z. B. file*.mi für file000.mi bis file101.mi)</translation>
    </message>
    <message>
        <source>Open .mi File</source>
        <translation>.mi-Datei öffnen</translation>
    </message>
    <message>
        <source>.mi File (*.mi *.mib)</source>
        <translation>.mi-Datei (*.mi *.mib)</translation>
    </message>
    <message>
        <source>Beta-Version: This function has not yet been tested thoroughly. Please send a small test job before sending a large job to see if it works as expected.</source>
        <translation>Beta-Version: Diese Funktion wurde noch nicht ausführlich getestet. Bitte senden Sie zuerst einen kleinen Testjob, bevor Sie einen großen Job senden, um zu sehen, ob alles wie erwartet funktioniert.</translation>
    </message>
    <message>
        <source>No files found with this pattern</source>
        <translation>Keine Dateien mit diesem Muster gefunden</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>Datei nicht gefunden</translation>
    </message>
    <message>
        <source>Job with same filename already exists</source>
        <translation>Ein Job mit demselben Dateinamen ist bereits vorhanden</translation>
    </message>
</context>
<context>
    <name>MiSelectSettings</name>
    <message>
        <source>Project Name</source>
        <translation>Projektname</translation>
    </message>
    <message>
        <source>Select your version:</source>
        <translation>Wählen Sie Ihre Version:</translation>
    </message>
    <message>
        <source>Download Path:</source>
        <translation>Download-Pfad:</translation>
    </message>
    <message>
        <source>Job with same filename already exists</source>
        <translation>Ein Job mit demselben Dateinamen ist bereits vorhanden</translation>
    </message>
    <message>
        <source>Copying textures...</source>
        <translation>Texturen werden kopiert...</translation>
    </message>
    <message>
        <source>Importing...</source>
        <translation>Import läuft...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>MiSelectSubfiles</name>
    <message>
        <source>Add your search paths for textures, shaders, dll and include files:</source>
        <translation>Fügen Sie Ihre Suchpfade für Texturen, Shader, DLL- und Include-Dateien hinzu:</translation>
    </message>
    <message>
        <source>Select which files to render:</source>
        <translation>Wählen Sie die zu rendernden Dateien aus:</translation>
    </message>
    <message>
        <source>Search Path</source>
        <translation>Suchpfad</translation>
    </message>
    <message>
        <source>Validating Files...</source>
        <translation>Dateien werden geprüft...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>At least one file must be enabled!</source>
        <translation>Mindestens eine Datei muss aktiviert sein!</translation>
    </message>
    <message>
        <source>miprobe application not found!</source>
        <translation>Das Programm miprobe wurde nicht gefunden!</translation>
    </message>
    <message>
        <source>Could not validate mentalray project!</source>
        <translation>Das mental-ray-Projekt konnte nicht geprüft werden!</translation>
    </message>
    <message>
        <source>The following errors were found.
If files are missing search them on your drive and add the path to the Search paths

</source>
        <translation>Folgende Fehler wurden gefunden.
Wenn Dateien fehlen, suchen Sie sie auf Ihrem Laufwerk und fügen Sie ihren Pfad zu den Suchpfaden hinzu.

</translation>
    </message>
    <message>
        <source> has no render statement</source>
        <translation> enthält keine Render-Anweisung</translation>
    </message>
    <message>
        <source>Only one render statement per .mi file is allowed if you send multiple files at once!
Send only this file alone</source>
        <translation>Wenn Sie mehrere Dateien auf einmal senden, ist nur eine Render-Anweisung pro .mi-Datei erlaubt!
Senden Sie diese Datei bitte einzeln.</translation>
    </message>
</context>
<context>
    <name>OcsSelectFile</name>
    <message>
        <source>Select your .ocs file.
If you want to render a sequence use (*)
(f.e. to render file000.ocs to file101.ocs use file*.ocs)</source>
        <translation>Wählen Sie Ihre .ocs-Datei aus.
Für eine Sequenz verwenden Sie (*)
(z. B. file*.ocs für file000.ocs bis file101.ocs)</translation>
    </message>
    <message>
        <source>Open .ocs File</source>
        <translation>.ocs-Datei öffnen</translation>
    </message>
    <message>
        <source>.ocs File (*.ocs)</source>
        <translation>.ocs-Datei (*.ocs)</translation>
    </message>
    <message>
        <source>Beta-Version: This function has not yet been tested thoroughly. Please send a small test job before sending a large job to see if it works as expected.</source>
        <translation>Beta-Version: Diese Funktion wurde noch nicht ausführlich getestet. Bitte senden Sie zuerst einen kleinen Testjob, bevor Sie einen großen Job senden, um zu sehen, ob alles wie erwartet funktioniert.</translation>
    </message>
    <message>
        <source>No files found with this pattern</source>
        <translation>Keine Dateien mit diesem Muster gefunden</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>Datei nicht gefunden</translation>
    </message>
    <message>
        <source>Job with same filename already exists</source>
        <translation>Ein Job mit demselben Dateinamen ist bereits vorhanden</translation>
    </message>
</context>
<context>
    <name>OcsSelectSettings</name>
    <message>
        <source>Project Name</source>
        <translation>Projektname</translation>
    </message>
    <message>
        <source>Download Path:</source>
        <translation>Download-Pfad:</translation>
    </message>
    <message>
        <source>Job with same filename already exists</source>
        <translation>Ein Job mit demselben Dateinamen ist bereits vorhanden</translation>
    </message>
    <message>
        <source>Copying textures...</source>
        <translation>Texturen werden kopiert...</translation>
    </message>
    <message>
        <source>Importing...</source>
        <translation>Import läuft...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>OcsSelectSubfiles</name>
    <message>
        <source>Add your search paths for textures, shaders, dll and include files:</source>
        <translation>Fügen Sie Ihre Suchpfade für Texturen, Shader, DLL- und Include-Dateien hinzu:</translation>
    </message>
    <message>
        <source>Select which files to render:</source>
        <translation>Wählen Sie die zu rendernden Dateien aus:</translation>
    </message>
    <message>
        <source>Search Path</source>
        <translation>Suchpfad</translation>
    </message>
    <message>
        <source>Validating Files...</source>
        <translation>Dateien werden geprüft...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>At least one file must be enabled!</source>
        <translation>Mindestens eine Datei muss aktiviert sein!</translation>
    </message>
    <message>
        <source>ocsprobe application not found!</source>
        <translation>Das Programm ocsprobe wurde nicht gefunden!</translation>
    </message>
    <message>
        <source>Could not validate Octane project!</source>
        <translation>Das Octane-Projekt konnte nicht geprüft werden!</translation>
    </message>
    <message>
        <source>The following errors were found.
If files are missing search them on your drive and add the path to the Search paths

</source>
        <translation>Folgende Fehler wurden gefunden.
Wenn Dateien fehlen, suchen Sie sie auf Ihrem Laufwerk und fügen Sie ihren Pfad zu den Suchpfaden hinzu.

</translation>
    </message>
</context>
<context>
    <name>PeskProject</name>
    <message>
        <source>Delete Job...</source>
        <translation>Auftrag löschen...</translation>
    </message>
</context>
<context>
    <name>PeskSettings</name>
    <message>
        <source>https://portal.quilmpesk.com/my-quilm/control-center/</source>
        <translation>https://portal.quilmpesk.com/de/my-quilm/control-center/</translation>
    </message>
    <message>
        <source>https://portal.quilmpesk.com/my-quilm/support-ticket/new-ticket</source>
        <translation>https://portal.quilmpesk.com/de/my-quilm/support-ticket/new-ticket</translation>
    </message>
    <message>
        <source>https://portal.quilmpesk.com/my-quilm/payments</source>
        <translation>https://portal.quilmpesk.com/de/my-quilm/payments</translation>
    </message>
    <message>
        <source>https://www.quilmpesk.com/en/lets-go/calculator</source>
        <translation>https://www.quilmpesk.com/de/lets-go/calculator</translation>
    </message>
    <message>
        <source>https://portal.quilmpesk.com/my-quilm/#/team-manager/overview</source>
        <translation>https://portal.quilmpesk.com/de/my-quilm/#/team-manager/overview</translation>
    </message>
    <message>
        <source>https://portal.test.quilmpesk.com/my-quilm/control-center/</source>
        <translation>https://portal.test.quilmpesk.com/de/my-quilm/control-center/</translation>
    </message>
    <message>
        <source>https://portal.test.quilmpesk.com/my-quilm/payments</source>
        <translation>https://portal.test.quilmpesk.com/de/my-quilm/payments</translation>
    </message>
    <message>
        <source>https://portal.test.quilmpesk.com/my-quilm/#/team-manager/overview</source>
        <translation>https://portal.test.quilmpesk.com/de/my-quilm/#/team-manager/overview</translation>
    </message>
</context>
<context>
    <name>PreferencesBandwidth</name>
    <message>
        <source>Advanced Settings</source>
        <translation>Erweiterte Einstellungen</translation>
    </message>
</context>
<context>
    <name>PreferencesDialog</name>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Weiter</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
</context>
<context>
    <name>PreferencesPaths</name>
    <message>
        <source>Find Applications</source>
        <translation>Anwendungen suchen</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Switch to 3.0</source>
        <translation>Zu 3.0 wechseln</translation>
    </message>
    <message>
        <source>Go back to 2.0</source>
        <translation>Zurück zu 2.0</translation>
    </message>
    <message>
        <source>QuilmPesk and Tessolizer Plugins will be switched to 3.0 version</source>
        <translation>QuilmPesk und die Tessolizer-Plugins werden auf Version 3.0 umgestellt</translation>
    </message>
    <message>
        <source>QuilmPesk and Tessolizer Plugins will be switched back to 2.0 version</source>
        <translation>QuilmPesk und die Tessolizer-Plugins werden auf Version 2.0 zurückgestellt</translation>
    </message>
    <message>
        <source>Re-Install all Tessolizer plugins</source>
        <translation>Alle Tessolizer-Plugins neu installieren</translation>
    </message>
</context>
<context>
    <name>PreferencesSettings</name>
    <message>
        <source>Upload Log Files</source>
        <translation>Logdateien hochladen</translation>
    </message>
    <message>
        <source>Log Files Uploaded</source>
        <translation>Logdateien hochgeladen</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>Benachrichtigungen</translation>
    </message>
</context>
<context>
    <name>QPLoginDialog</name>
    <message>
        <source>QuilmPesk</source>
        <translation>QuilmPesk</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>remember</source>
        <translation>merken</translation>
    </message>
    <message>
        <source>&lt;p align="center"&gt;&lt;a href="#"&gt;&lt;span style=" color:#ff8000;"&gt;Proxy Settings&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;</source>
        <translation>&lt;p align="center"&gt;&lt;a href="#"&gt;&lt;span style=" color:#ff8000;"&gt;Proxy-Einstellungen&lt;/span&gt;&lt;/a&gt;&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Opens the QuilmPesk website, where you can generate a new password</source>
        <translation>Öffnet die QuilmPesk-Website, auf der Sie ein neues Passwort erzeugen können</translation>
    </message>
    <message>
        <source>https://%1/de/forgot-login</source>
        <translation>https://%1/de/forgot-login</translation>
    </message>
    <message>
        <source>Lost your password</source>
        <translation>Passwort vergessen</translation>
    </message>
    <message>
        <source>https://%1/de/registration</source>
        <translation>https://%1/de/registration</translation>
    </message>
    <message>
        <source>Register</source>
        <translation>Registrieren</translation>
    </message>
    <message>
        <source>Please enter username and password</source>
        <translation>Bitte Benutzername und Passwort eingeben</translation>
    </message>
    <message>
        <source>Logging in...</source>
        <translation>Anmeldung läuft...</translation>
    </message>
    <message>
        <source>Login failed, please try again.</source>
        <translation>Anmeldung fehlgeschlagen, bitte erneut versuchen.</translation>
    </message>
    <message>
        <source>Connection failed, please try again.</source>
        <translation>Verbindung fehlgeschlagen, bitte erneut versuchen.</translation>
    </message>
</context>
<context>
    <name>RibSelectFile</name>
    <message>
        <source>Select your .rib file.
If you want to render a sequence use (*)
(f.e. to render file000.rib to file101.rib use file*.rib)</source>
        <translation>Wählen Sie Ihre .rib-Datei aus.
Für eine Sequenz verwenden Sie (*)
(z. B. file*.rib für file000.rib bis file101.rib)</translation>
    </message>
    <message>
        <source>Open .rib File</source>
        <translation>.rib-Datei öffnen</translation>
    </message>
    <message>
        <source>.rib File (*.rib)</source>
        <translation>.rib-Datei (*.rib)</translation>
    </message>
    <message>
        <source>Beta-Version: This function has not yet been tested thoroughly. Please send a small test job before sending a large job to see if it works as expected.</source>
        <translation>Beta-Version: Diese Funktion wurde noch nicht ausführlich getestet. Bitte senden Sie zuerst einen kleinen Testjob, bevor Sie einen großen Job senden, um zu sehen, ob alles wie erwartet funktioniert.</translation>
    </message>
    <message>
        <source>No files found with this pattern</source>
        <translation>Keine Dateien mit diesem Muster gefunden</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>Datei nicht gefunden</translation>
    </message>
    <message>
        <source>Job with same filename already exists</source>
        <translation>Ein Job mit demselben Dateinamen ist bereits vorhanden</translation>
    </message>
</context>
<context>
    <name>RibSelectSettings</name>
    <message>
        <source>Project Name</source>
        <translation>Projektname</translation>
    </message>
    <message>
        <source>Download Path:</source>
        <translation>Download-Pfad:</translation>
    </message>
    <message>
        <source>Job with same filename already exists</source>
        <translation>Ein Job mit demselben Dateinamen ist bereits vorhanden</translation>
    </message>
    <message>
        <source>Copying textures...</source>
        <translation>Texturen werden kopiert...</translation>
    </message>
    <message>
        <source>Importing...</source>
        <translation>Import läuft...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>RibSelectSubfiles</name>
    <message>
        <source>Add your search paths for textures, shaders, dll and include files:</source>
        <translation>Fügen Sie Ihre Suchpfade für Texturen, Shader, DLL- und Include-Dateien hinzu:</translation>
    </message>
    <message>
        <source>Select which files to render:</source>
        <translation>Wählen Sie die zu rendernden Dateien aus:</translation>
    </message>
    <message>
        <source>Search Path</source>
        <translation>Suchpfad</translation>
    </message>
    <message>
        <source>Validating Files...</source>
        <translation>Dateien werden geprüft...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>At least one file must be enabled!</source>
        <translation>Mindestens eine Datei muss aktiviert sein!</translation>
    </message>
    <message>
        <source>ribprobe application not found!</source>
        <translation>Das Programm ribprobe wurde nicht gefunden!</translation>
    </message>
    <message>
        <source>Could not validate renderman project!</source>
        <translation>Das RenderMan-Projekt konnte nicht geprüft werden!</translation>
    </message>
    <message>
        <source>The following errors were found.
If files are missing search them on your drive and add the path to the Search paths

</source>
        <translation>Folgende Fehler wurden gefunden.
Wenn Dateien fehlen, suchen Sie sie auf Ihrem Laufwerk und fügen Sie ihren Pfad zu den Suchpfaden hinzu.

</translation>
    </message>
</context>
<context>
    <name>TransferDialog</name>
    <message>
        <source>Transfers</source>
        <translation>Übertragungen</translation>
    </message>
    <message>
        <source>nothing here
yet</source>
        <translation>noch nichts
da</translation>
    </message>
    <message>
        <source>Uploading:</source>
        <translation>Hochladen:</translation>
    </message>
    <message>
        <source>Currently no Uploads running</source>
        <translation>Zurzeit laufen keine Uploads</translation>
    </message>
    <message>
        <source>Downloading:</source>
        <translation>Herunterladen:</translation>
    </message>
    <message>
        <source>Currently no Downloads running</source>
        <translation>Zurzeit laufen keine Downloads</translation>
    </message>
</context>
<context>
    <name>TransferOptimizerDialog</name>
    <message>
        <source>Finding the fastest connection settings for you...</source>
        <translation>Die schnellsten Verbindungseinstellungen werden für Sie ermittelt...</translation>
    </message>
    <message>
        <source>Please wait for all tests to finish for optimal file transfer speeds.</source>
        <translation>Bitte warten Sie, bis alle Tests abgeschlossen sind, damit Ihre Dateien so schnell wie möglich übertragen werden.</translation>
    </message>
    <message>
        <source>TORVA upload:</source>
        <translation>TORVA-Upload:</translation>
    </message>
    <message>
        <source>TORVA download:</source>
        <translation>TORVA-Download:</translation>
    </message>
    <message>
        <source>SFTP upload:</source>
        <translation>SFTP-Upload:</translation>
    </message>
    <message>
        <source>SFTP download:</source>
        <translation>SFTP-Download:</translation>
    </message>
    <message>
        <source>HTTPS upload:</source>
        <translation>HTTPS-Upload:</translation>
    </message>
    <message>
        <source>HTTPS download:</source>
        <translation>HTTPS-Download:</translation>
    </message>
    <message>
        <source>FTPS upload:</source>
        <translation>FTPS-Upload:</translation>
    </message>
    <message>
        <source>FTPS download:</source>
        <translation>FTPS-Download:</translation>
    </message>
    <message>
        <source>The fastest upload and download methods have been selected.</source>
        <translation>Die schnellsten Upload- und Download-Methoden wurden ausgewählt.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Test started more than 10 times, close window if you want to restart the test.</source>
        <translation>Der Test wurde mehr als 10-mal gestartet. Schließen Sie das Fenster, wenn Sie den Test neu starten möchten.</translation>
    </message>
    <message>
        <source>Could not prepare test files on server. Please close window and try again.</source>
        <translation>Die Testdateien konnten auf dem Server nicht vorbereitet werden. Bitte schließen Sie das Fenster und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Test complete. The fastest transfer methods have been selected. Click OK to confirm</source>
        <translation>Test abgeschlossen. Die schnellsten Übertragungsmethoden wurden ausgewählt. Klicken Sie zum Bestätigen auf OK</translation>
    </message>
    <message>
        <source>Connection lost, retrying...(</source>
        <translation>Verbindung unterbrochen, neuer Versuch...(</translation>
    </message>
</context>
<context>
    <name>VaneStatus</name>
    <message>
        <source>Login</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>Show transfers</source>
        <translation>Übertragungen anzeigen</translation>
    </message>
    <message>
        <source>Stop syncing</source>
        <translation>Synchronisierung anhalten</translation>
    </message>
    <message>
        <source>Open ControlCenter</source>
        <translation>ControlCenter öffnen</translation>
    </message>
    <message>
        <source>Send Feedback</source>
        <translation>Feedback senden</translation>
    </message>
    <message>
        <source>Out of Render Points</source>
        <translation>Keine Renderpunkte mehr</translation>
    </message>
    <message>
        <source>Click here to purchase render points</source>
        <translation>Hier klicken, um Renderpunkte zu kaufen</translation>
    </message>
    <message>
        <source>Maxwell Still Image...</source>
        <translation>Maxwell-Einzelbild...</translation>
    </message>
    <message>
        <source>Maxwell Sequence...</source>
        <translation>Maxwell-Sequenz...</translation>
    </message>
    <message>
        <source>Indigo...</source>
        <translation>Indigo...</translation>
    </message>
    <message>
        <source>Indigo Sequence...</source>
        <translation>Indigo-Sequenz...</translation>
    </message>
    <message>
        <source>Beta: .mi File(s)...</source>
        <translation>Beta: .mi-Datei(en)...</translation>
    </message>
    <message>
        <source>Beta: .vrscene File(s)...</source>
        <translation>Beta: .vrscene-Datei(en)...</translation>
    </message>
    <message>
        <source>Beta: .ass File(s)...</source>
        <translation>Beta: .ass-Datei(en)...</translation>
    </message>
    <message>
        <source>Beta: .ocs File(s)...</source>
        <translation>Beta: .ocs-Datei(en)...</translation>
    </message>
    <message>
        <source>Beta: .ksp File(s)...</source>
        <translation>Beta: .ksp-Datei(en)...</translation>
    </message>
    <message>
        <source>Beta: .rib File(s)...</source>
        <translation>Beta: .rib-Datei(en)...</translation>
    </message>
    <message>
        <source>QuilmPesk Folder</source>
        <translation>QuilmPesk-Ordner</translation>
    </message>
    <message>
        <source>Preferences...</source>
        <translation>Einstellungen...</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Update: Restart required</source>
        <translation>Update: Neustart erforderlich</translation>
    </message>
    <message>
        <source>Render Jobs</source>
        <translation>Renderjobs</translation>
    </message>
    <message>
        <source>Import Standalone</source>
        <translation>Standalone importieren</translation>
    </message>
    <message>
        <source>Hide Transfers</source>
        <translation>Übertragungen ausblenden</translation>
    </message>
    <message>
        <source>Show Transfers</source>
        <translation>Übertragungen anzeigen</translation>
    </message>
    <message>
        <source>Close QuilmPesk?</source>
        <translation>QuilmPesk beenden?</translation>
    </message>
    <message>
        <source>Update ready</source>
        <translation>Update bereit</translation>
    </message>
    <message>
        <source>Application restart required</source>
        <translation>Neustart der Anwendung erforderlich</translation>
    </message>
    <message>
        <source>Restart application</source>
        <translation>Anwendung neu starten</translation>
    </message>
    <message>
        <source>Update ready to install. 
Application restart required.
Restart now?</source>
        <translation>Update bereit zur Installation. 
Neustart der Anwendung erforderlich.
Jetzt neu starten?</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Abmelden</translation>
    </message>
    <message>
        <source>Import Standalone...</source>
        <translation>Standalone importieren...</translation>
    </message>
    <message>
        <source>Connection timeout</source>
        <translation>Zeitüberschreitung der Verbindung</translation>
    </message>
    <message>
        <source>Start syncing</source>
        <translation>Synchronisierung gestartet</translation>
    </message>
    <message>
        <source>Renderpoints</source>
        <translation>Renderpunkte</translation>
    </message>
    <message>
        <source> jobs finished</source>
        <translation> Jobs fertig</translation>
    </message>
    <message>
        <source> jobs running</source>
        <translation> Jobs laufen</translation>
    </message>
    <message>
        <source> jobs queued</source>
        <translation> Jobs in der Warteschlange</translation>
    </message>
    <message>
        <source> jobs paused</source>
        <translation> Jobs pausiert</translation>
    </message>
</context>
<context>
    <name>VrSelectFile</name>
    <message>
        <source>Select your .vrscene file.
If you want to render a sequence use (*)
(f.e. to render file000.vrscene to file101.vrscene use file*.vrscene)</source>
        <translation>Wählen Sie Ihre .vrscene-Datei aus.
Für eine Sequenz verwenden Sie (*)
(z. B. file*.vrscene für file000.vrscene bis file101.vrscene)</translation>
    </message>
    <message>
        <source>Open .vrscene File</source>
        <translation>.vrscene-Datei öffnen</translation>
    </message>
    <message>
        <source>.vrscene File (*.vrscene)</source>
        <translation>.vrscene-Datei (*.vrscene)</translation>
    </message>
    <message>
        <source>Beta-Version: This function has not yet been tested thoroughly. Please send a small test job before sending a large job to see if it works as expected.</source>
        <translation>Beta-Version: Diese Funktion wurde noch nicht ausführlich getestet. Bitte senden Sie zuerst einen kleinen Testjob, bevor Sie einen großen Job senden, um zu sehen, ob alles wie erwartet funktioniert.</translation>
    </message>
    <message>
        <source>No files found with this pattern</source>
        <translation>Keine Dateien mit diesem Muster gefunden</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>Datei nicht gefunden</translation>
    </message>
    <message>
        <source>Job with same filename already exists</source>
        <translation>Ein Job mit demselben Dateinamen ist bereits vorhanden</translation>
    </message>
</context>
<context>
    <name>VrSelectSettings</name>
    <message>
        <source>Add your search paths for textures, shaders, dll and include files:</source>
        <translation>Fügen Sie Ihre Suchpfade für Texturen, Shader, DLL- und Include-Dateien hinzu:</translation>
    </message>
    <message>
        <source>Select which files to render:</source>
        <translation>Wählen Sie die zu rendernden Dateien aus:</translation>
    </message>
    <message>
        <source>Search Path</source>
        <translation>Suchpfad</translation>
    </message>
    <message>
        <source>Validating Files...</source>
        <translation>Dateien werden geprüft...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>At least one file must be enabled!</source>
        <translation>Mindestens eine Datei muss aktiviert sein!</translation>
    </message>
    <message>
        <source>vrayprobe application not found!</source>
        <translation>Das Programm vrayprobe wurde nicht gefunden!</translation>
    </message>
    <message>
        <source>Could not validate vray project!</source>
        <translation>Das V-Ray-Projekt konnte nicht geprüft werden!</translation>
    </message>
    <message>
        <source>The following errors were found.
If files are missing search them on your drive and add the path to the Search paths

</source>
        <translation>Folgende Fehler wurden gefunden.
Wenn Dateien fehlen, suchen Sie sie auf Ihrem Laufwerk und fügen Sie ihren Pfad zu den Suchpfaden hinzu.

</translation>
    </message>
    <message>
        <source>Project Name</source>
        <translation>Projektname</translation>
    </message>
    <message>
        <source>Output filename</source>
        <translation>Ausgabedateiname</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Dateien</translation>
    </message>
    <message>
        <source>Frame Range:</source>
        <translation>Bildbereich:</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Von</translation>
    </message>
    <message>
        <source>to</source>
        <translation>bis</translation>
    </message>
    <message>
        <source>V-Ray version</source>
        <translation>V-Ray-Version</translation>
    </message>
    <message>
        <source>Job with same filename already exists</source>
        <translation>Ein Job mit demselben Dateinamen ist bereits vorhanden</translation>
    </message>
    <message>
        <source>Copying textures...</source>
        <translation>Texturen werden kopiert...</translation>
    </message>
    <message>
        <source>Importing...</source>
        <translation>Import läuft...</translation>
    </message>
</context>
</TS>
