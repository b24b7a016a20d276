<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en_US">
<context>
    <name>DebugDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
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
</TS>